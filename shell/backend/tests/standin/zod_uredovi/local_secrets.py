"""Stand-in secrets module: `--pg-admin-password` prints the cluster password.

Like the real module it keeps one password per data folder, so repeated calls agree. Behaviour is chosen by
VANTLOCK_STANDIN_SECRETS (see ../README.md).
"""
import json
import os
import secrets
import sys


def _password(data_dir):
    path = os.path.join(data_dir, "standin-pg-password")
    try:
        with open(path, encoding="utf-8") as existing:
            return existing.read()
    except FileNotFoundError:
        pass
    password = secrets.token_urlsafe(18)
    os.makedirs(data_dir, exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as created:
        created.write(password)
    return password


def _record(data_dir):
    target = os.environ.get("VANTLOCK_STANDIN_SECRETS_RECORD")
    if not target:
        return
    names = ["VANTLOCK_DATA_DIR", "PYTHONPYCACHEPREFIX", "PYTHONNOUSERSITE", "PYTHONIOENCODING"]
    record = {
        "cwd": os.getcwd(),
        "env": {name: os.environ.get(name) for name in names},
        "password_file_present": os.path.exists(os.path.join(data_dir, ".initdb-pw")),
        "stdin_empty": sys.stdin.read() == "",
    }
    with open(target, "w", encoding="utf-8") as out:
        json.dump(record, out)


def main(argv):
    if argv != ["--pg-admin-password"]:
        sys.stderr.write("usage: python -m zod_uredovi.local_secrets --pg-admin-password\n")
        return 2
    data_dir = os.environ.get("VANTLOCK_DATA_DIR", "")
    _record(data_dir)
    mode = os.environ.get("VANTLOCK_STANDIN_SECRETS", "normal")
    if mode == "empty":
        sys.stderr.write("stand-in: no password is configured\n")
        return 0
    if mode == "fail":
        sys.stderr.write("stand-in: the secrets store is locked\n")
        return 3
    password = _password(data_dir)
    if mode == "newline":
        sys.stdout.write("  " + password + "\r\n")
    else:
        sys.stdout.write(password)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
