#!/usr/bin/env python3
"""Stand-in for the API server's backend folder, used by the shell's tests.

Its presence marks this folder as a backend folder; the real work is in zod_uredovi/.
"""
import sys

if __name__ == "__main__":
    sys.stderr.write("stand-in backend: run `python -m zod_uredovi.local_server --port N` instead\n")
    sys.exit(2)
