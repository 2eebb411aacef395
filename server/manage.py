#!/usr/bin/env python3
"""Command-line entry of the backend folder.

    python manage.py runserver [--port N]   start the API server (same as -m zod_uredovi.local_server)
    python manage.py pg-admin-password      print the database password of the data folder
    python manage.py check                  say which engine binary would be started
"""
import sys


def main(argv):
    command = argv[1] if len(argv) > 1 else "help"
    rest = argv[2:]
    if command == "runserver":
        from zod_uredovi import local_server

        return local_server.main(rest)
    if command == "pg-admin-password":
        from zod_uredovi import local_secrets

        return local_secrets.main(["--pg-admin-password", *rest])
    if command == "check":
        from zod_uredovi import local_server

        return local_server.check()
    print(__doc__.strip())
    return 0 if command in ("help", "-h", "--help") else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
