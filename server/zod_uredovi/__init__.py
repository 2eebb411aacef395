"""The Vantlock local API server package.

The server itself is the C++ engine `vantlock-api`; this package is its launch contract: `local_server`
replaces the Python process with the engine, `local_secrets` owns the database password of a data folder,
and `settings` holds the engine's defaults.
"""
