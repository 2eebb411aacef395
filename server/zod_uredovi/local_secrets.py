"""The database password of one data folder.

Run with --pg-admin-password it prints the password of the local cluster's superuser. The password is made
once per data folder and kept in a file only the user can read; every later call prints the same value,
because the cluster keeps the password it was created with. The engine reads the same file by itself.
"""
import os
import secrets
import sys
from pathlib import Path

# Relative to the data folder. The engine reads the same file (db/connection_settings.cpp).
PASSWORD_FILE = Path("secrets") / "pg-admin-password"


class SecretsError(Exception):
    pass


def data_dir_from_env(environ=None):
    environ = os.environ if environ is None else environ
    value = environ.get("VANTLOCK_DATA_DIR", "")
    if not value:
        raise SecretsError("VANTLOCK_DATA_DIR is not set")
    return Path(value)


def password_path(data_dir):
    return Path(data_dir) / PASSWORD_FILE


def _read(path):
    with open(path, "r", encoding="utf-8") as handle:
        value = handle.read().strip()
    if not value:
        raise SecretsError(
            f"{path} is empty; it must hold the password the database cluster was created with"
        )
    return value


def _create(path):
    """Writes a new password; False when another process created the file first."""
    folder = path.parent
    folder.mkdir(mode=0o700, parents=True, exist_ok=True)
    value = secrets.token_urlsafe(32)
    # Write a private temporary file completely, then link it into place: a reader never sees a
    # half-written password, and of two racing creators exactly one wins.
    temp = folder / f".{path.name}.{os.getpid()}.{secrets.token_hex(4)}"
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as handle:
            handle.write(value)
            handle.flush()
            os.fsync(handle.fileno())
        try:
            os.link(temp, path)
        except FileExistsError:
            return False
    finally:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
    return True


def pg_admin_password(data_dir):
    path = password_path(data_dir)
    try:
        return _read(path)
    except FileNotFoundError:
        pass
    _create(path)
    return _read(path)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv != ["--pg-admin-password"]:
        print("usage: python -m zod_uredovi.local_secrets --pg-admin-password", file=sys.stderr)
        return 2
    try:
        password = pg_admin_password(data_dir_from_env())
    except (SecretsError, OSError) as error:
        print(f"local_secrets: {error}", file=sys.stderr)
        return 1
    sys.stdout.write(password + "\n")
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
