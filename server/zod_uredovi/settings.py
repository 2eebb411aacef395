"""Settings of the local API server, read through DJANGO_SETTINGS_MODULE.

local_server passes every upper-case name of the settings module to the engine (as JSON in the variable
VANTLOCK_ENGINE_SETTINGS). The values below are the engine's own defaults; a different settings module can
change any of them. Names the engine does not know are ignored.
"""
from pathlib import Path

_REPOSITORY = Path(__file__).resolve().parent.parent.parent

# PostgreSQL on 127.0.0.1 at VANTLOCK_DB_PORT; the role is the cluster's superuser.
DB_HOST = "127.0.0.1"
DB_USER = "vantlock"
# The control database holds the workspace registry and the job queue; every workspace is a clone of the
# migrated template database.
CONTROL_DATABASE = "vantlock_control"
TEMPLATE_DATABASE = "vantlock_workspace_template"
WORKSPACE_DATABASE_PREFIX = "vantlock_ws_"
# PostgreSQL refuses queries for a moment after it starts listening; the first connection is retried.
DB_CONNECT_RETRY_SECONDS = 60
DB_POOL_SIZE = 8

HTTP_THREADS = 24
KEEP_ALIVE_SECONDS = 2
JSON_BODY_LIMIT_BYTES = 4 * 1024 * 1024
UPLOAD_LIMIT_BYTES = 256 * 1024 * 1024
JOB_WORKERS = 2
# A query of a database import source runs read-only and is stopped after this long.
SOURCE_QUERY_TIMEOUT_SECONDS = 60

# Sign-in: access tokens live minutes, refresh tokens (rotated at each use) days. Failed sign-ins and reset
# code guesses are counted per account of a workspace over the throttle window, with a ceiling for the whole
# machine far above what people type (every client here has the same address).
ACCESS_TOKEN_MINUTES = 15
REFRESH_TOKEN_DAYS = 30
# A refresh token presented again within this many seconds of its rotation gets the same new pair; later it
# ends its sign-in as a stolen token would.
REFRESH_REUSE_GRACE_SECONDS = 5
# How long a request may rely on what an earlier one read about its session, user and rights.
ACCESS_RECHECK_SECONDS = 2
LOGIN_FAILURES_PER_ACCOUNT = 5
LOGIN_FAILURES_MACHINE_WIDE = 500
LOGIN_THROTTLE_MINUTES = 15

# Origins allowed besides the desktop window's own ("app://localhost") and the server's own.
# The front-end's development server runs on port 1430.
CORS_EXTRA_ORIGINS = ["http://127.0.0.1:1430", "http://localhost:1430"]

# Browser mode: the built front-end served at "/" (empty: none).
_WEB_DIST = _REPOSITORY / "web" / "dist"
WEB_DIST = str(_WEB_DIST) if _WEB_DIST.is_dir() else ""

LOG_LEVEL = "info"
