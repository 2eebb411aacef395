"""Starts the local API server: replaces this Python process with the engine `vantlock-api`.

The shell runs `python -m zod_uredovi.local_server --port N` and watches that process; os.execve keeps the
process id, so the process the shell watches, reads and terminates is the engine itself.
"""
import argparse
import importlib
import json
import os
import sys
from pathlib import Path

ENGINE_NAME = "vantlock-api"
BACKEND_DIR = Path(__file__).resolve().parent.parent


def marker(text):
    """Writes a marker line for the shell; output must never stop the launch."""
    try:
        sys.stdout.write(f"[vantlock] {text}\n")
        sys.stdout.flush()
    except OSError:
        pass


class LaunchError(Exception):
    pass


def engine_candidates(environ):
    explicit = environ.get("VANTLOCK_API_ENGINE", "")
    if explicit:
        return [Path(explicit)], True
    return [
        BACKEND_DIR / "bin" / ENGINE_NAME,
        BACKEND_DIR.parent / environ.get("BUILD", "build") / "server" / ENGINE_NAME,
    ], False


def find_engine(environ=None):
    environ = os.environ if environ is None else environ
    candidates, explicit = engine_candidates(environ)
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    if explicit:
        raise LaunchError(f"VANTLOCK_API_ENGINE names {candidates[0]}, which is not an executable file")
    looked = ", ".join(str(c) for c in candidates)
    raise LaunchError(
        f"the API engine {ENGINE_NAME} was not found (looked in {looked}); "
        "build it with 'make build' or set VANTLOCK_API_ENGINE"
    )


def engine_settings(environ=None):
    """The upper-case names of the settings module, as the JSON text the engine reads."""
    environ = os.environ if environ is None else environ
    name = environ.get("DJANGO_SETTINGS_MODULE") or "zod_uredovi.settings"
    try:
        module = importlib.import_module(name)
    except Exception as error:  # any failure of a settings module is a launch error
        raise LaunchError(f"could not load the settings module {name}: {error}") from error
    values = {}
    for key in dir(module):
        if key.startswith("_") or not key.isupper():
            continue
        value = getattr(module, key)
        try:
            json.dumps(value)
        except TypeError:
            continue
        values[key] = value
    return json.dumps(values, sort_keys=True)


def parse_args(argv, environ):
    parser = argparse.ArgumentParser(prog="python -m zod_uredovi.local_server")
    parser.add_argument("--port", type=int, default=None, help="API port on 127.0.0.1")
    args = parser.parse_args(argv)
    if args.port is None:
        text = environ.get("VANTLOCK_API_PORT", "8321")
        try:
            args.port = int(text)
        except ValueError:
            raise LaunchError(f"VANTLOCK_API_PORT is not a port number: {text}") from None
    if not 0 < args.port < 65536:
        raise LaunchError(f"the port must be between 1 and 65535, not {args.port}")
    return args


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    environ = dict(os.environ)
    try:
        args = parse_args(argv, environ)
        if not environ.get("VANTLOCK_DATA_DIR"):
            raise LaunchError("VANTLOCK_DATA_DIR is not set")
        engine = find_engine(environ)
        environ["VANTLOCK_ENGINE_SETTINGS"] = engine_settings(environ)
        environ["VANTLOCK_API_PORT"] = str(args.port)
    except LaunchError as error:
        marker(f"ERROR: {error}")
        return 1
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        os.execve(str(engine), [str(engine), "--port", str(args.port)], environ)
    except OSError as error:
        marker(f"ERROR: could not start {engine}: {error.strerror}")
        return 1
    return 1  # not reached: execve replaced this process


def check():
    try:
        print(find_engine())
    except LaunchError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
