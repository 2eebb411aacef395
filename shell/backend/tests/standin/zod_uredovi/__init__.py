"""Stand-in API server package for the shell's tests (see ../README.md)."""
