// The real local services for end-to-end runs: a throwaway PostgreSQL cluster and the API engine
// serving a front-end built for the engine's port, each on a free port of 127.0.0.1. Nothing here
// stands in for the server; tests stop and start the real process.
import { spawn, execFile } from 'node:child_process';
import { randomBytes, randomInt } from 'node:crypto';
import {
  accessSync,
  constants,
  existsSync,
  mkdirSync,
  openSync,
  readdirSync,
  closeSync,
} from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const WEB_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const REPOSITORY = path.resolve(WEB_ROOT, '..');
const STATE_VARIABLE = 'VANTLOCK_E2E_STATE';

export interface ServicesState {
  /** Holds everything of this run; removed at the end. */
  root: string;
  dataDir: string;
  webDist: string;
  engine: string;
  pgBin: string;
  apiPort: number;
  dbPort: number;
  /** The pid of the engine process now running, or none. */
  enginePidFile: string;
}

export function baseUrl(state: ServicesState): string {
  return `http://127.0.0.1:${state.apiPort}`;
}

function engineBinary(): string {
  const explicit = process.env.VANTLOCK_API_ENGINE;
  const candidate =
    explicit !== undefined && explicit !== ''
      ? explicit
      : path.join(REPOSITORY, process.env.BUILD ?? 'build', 'server', 'vantlock-api');
  try {
    accessSync(candidate, constants.X_OK);
  } catch {
    throw new Error(
      `the API engine ${candidate} is missing or not executable: run 'make build' or set VANTLOCK_API_ENGINE`,
    );
  }
  return candidate;
}

function postgresBin(): string {
  const explicit = process.env.VANTLOCK_PG_BIN;
  if (explicit !== undefined && explicit !== '') return explicit;
  const root = '/usr/lib/postgresql';
  const versions = existsSync(root)
    ? readdirSync(root)
        .filter((name) => /^\d+$/.test(name))
        .sort((a, b) => Number(b) - Number(a))
    : [];
  const newest = versions[0];
  if (newest === undefined) throw new Error('no PostgreSQL programs found: set VANTLOCK_PG_BIN');
  return path.join(root, newest, 'bin');
}

// The range of shell/tests/support/reserved_port.cpp and shell/tests/desktop/webdriver.py.
const FIRST_PORT = 20000;
const LAST_PORT = 32000; // below the kernel's ephemeral range (32768 and up by default)

function bindable(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => {
      resolve(false);
    });
    server.listen(port, '127.0.0.1', () => {
      server.close(() => {
        resolve(true);
      });
    });
  });
}

/**
 * A loopback port for a program under test. A port picked by listening on port 0 comes from the
 * ephemeral range and is given back at once, so any outgoing connection on the machine can take it
 * before the program binds it (and again while the engine restarts). These ports lie below that range.
 * The browser tests run after the other suites, never beside them, so unlike the C++ and Python
 * harnesses they need no lock files to keep out of each other's way.
 */
export async function freePort(): Promise<number> {
  for (let attempt = 0; attempt < 2000; attempt += 1) {
    const port = FIRST_PORT + randomInt(LAST_PORT - FIRST_PORT + 1);
    if (await bindable(port)) return port;
  }
  throw new Error(`no free test port between ${String(FIRST_PORT)} and ${String(LAST_PORT)}`);
}

function portAnswers(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    const done = (answer: boolean) => {
      socket.destroy();
      resolve(answer);
    };
    socket.setTimeout(400, () => {
      done(false);
    });
    socket.once('connect', () => {
      done(true);
    });
    socket.once('error', () => {
      done(false);
    });
  });
}

const sleep = (ms: number) =>
  new Promise<void>((resolve) => {
    setTimeout(resolve, ms);
  });

async function until(
  what: string,
  timeoutMs: number,
  check: () => Promise<boolean>,
): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline)
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(100);
  }
}

async function healthy(state: ServicesState): Promise<boolean> {
  try {
    const response = await fetch(`${baseUrl(state)}/ze-vuv/health`);
    return response.ok;
  } catch {
    return false;
  }
}

/**
 * Builds the front-end as it ships, with no API base set: the page talks to the engine that serves it,
 * whatever port this run gave it.
 */
function withoutApiBase(env: NodeJS.ProcessEnv): NodeJS.ProcessEnv {
  const { VITE_API_BASE: _ignored, ...rest } = env;
  return rest;
}

async function buildFrontEnd(outDir: string): Promise<void> {
  const vite = path.join(WEB_ROOT, 'node_modules', 'vite', 'bin', 'vite.js');
  // The runner loader reads vite.config.ts in memory: an unprivileged user may not write node_modules.
  await run(
    process.execPath,
    [
      vite,
      'build',
      '--configLoader',
      'runner',
      '--outDir',
      outDir,
      '--emptyOutDir',
      '--logLevel',
      'error',
    ],
    {
      cwd: WEB_ROOT,
      env: withoutApiBase(process.env),
    },
  );
}

async function createCluster(state: ServicesState): Promise<void> {
  const pgdata = path.join(state.dataDir, 'pgdata');
  const logs = path.join(state.dataDir, 'logs');
  const secrets = path.join(state.dataDir, 'secrets');
  mkdirSync(logs, { recursive: true });
  mkdirSync(secrets, { recursive: true, mode: 0o700 });
  const password = randomBytes(24).toString('hex');
  // The engine reads the cluster password from here, as it does in a real data folder.
  await writeFile(path.join(secrets, 'pg-admin-password'), `${password}\n`, { mode: 0o600 });
  const pwfile = path.join(state.root, 'pw');
  await writeFile(pwfile, password, { mode: 0o600 });
  await run(path.join(state.pgBin, 'initdb'), [
    '-D',
    pgdata,
    '-U',
    'vantlock',
    '--auth=scram-sha-256',
    '-E',
    'UTF8',
    '--locale=C',
    '--pwfile',
    pwfile,
  ]);
  await rm(pwfile);
  // TCP only, and no durability: the cluster is thrown away.
  await writeFile(
    path.join(pgdata, 'postgresql.conf'),
    "\nunix_socket_directories = ''\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n",
    { flag: 'a' },
  );
  await run(path.join(state.pgBin, 'pg_ctl'), [
    '-D',
    pgdata,
    '-l',
    path.join(logs, 'postgres.log'),
    '-o',
    `-p ${state.dbPort} -c listen_addresses=127.0.0.1`,
    '-w',
    'start',
  ]);
}

async function stopCluster(state: ServicesState): Promise<void> {
  const pgdata = path.join(state.dataDir, 'pgdata');
  if (!existsSync(path.join(pgdata, 'postmaster.pid'))) return;
  await run(path.join(state.pgBin, 'pg_ctl'), [
    '-D',
    pgdata,
    '-m',
    'immediate',
    '-w',
    '-t',
    '30',
    'stop',
  ]);
}

async function enginePid(state: ServicesState): Promise<number | undefined> {
  try {
    const text = (await readFile(state.enginePidFile, 'utf8')).trim();
    return text === '' ? undefined : Number(text);
  } catch {
    return undefined;
  }
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Engine settings a test may change for one start: names and values as the settings module has them. */
export type EngineSettings = Record<string, string | number | boolean>;

/**
 * Starts the engine and waits until it answers its health address. `settings` are laid over the
 * run's own for this start only.
 */
export async function startApi(
  state: ServicesState,
  settings: EngineSettings = {},
  timeoutMs = 120_000,
): Promise<void> {
  const log = openSync(path.join(state.dataDir, 'logs', 'backend-stdout.log'), 'a');
  const child = spawn(state.engine, ['--port', String(state.apiPort)], {
    cwd: state.root,
    env: {
      ...process.env,
      VANTLOCK_DATA_DIR: state.dataDir,
      VANTLOCK_DB_PORT: String(state.dbPort),
      VANTLOCK_API_PORT: String(state.apiPort),
      VANTLOCK_ENGINE_SETTINGS: JSON.stringify({ ...settings, WEB_DIST: state.webDist }),
    },
    stdio: ['ignore', log, log],
    detached: true,
  });
  closeSync(log);
  const pid = child.pid;
  if (pid === undefined) throw new Error(`could not start ${state.engine}`);
  child.unref();
  await writeFile(state.enginePidFile, String(pid));
  await until('the API server to answer its health address', timeoutMs, async () => {
    if (!alive(pid)) {
      const output = await readFile(path.join(state.dataDir, 'logs', 'backend-stdout.log'), 'utf8');
      throw new Error(`the API server exited during start-up:\n${output.slice(-4000)}`);
    }
    return healthy(state);
  });
}

/** Stops the engine this run started, and waits until its port is closed. */
export async function stopApi(state: ServicesState): Promise<void> {
  const pid = await enginePid(state);
  if (pid === undefined) return;
  if (alive(pid)) process.kill(pid, 'SIGTERM');
  await until('the API server to exit', 30_000, () => Promise.resolve(!alive(pid)));
  await writeFile(state.enginePidFile, '');
  await until('the API port to close', 10_000, async () => !(await portAnswers(state.apiPort)));
}

/** Makes the whole set: run once per test run, from the global setup. */
export async function startServices(): Promise<ServicesState> {
  const engine = engineBinary();
  const pgBin = postgresBin();
  const root = await mkdtemp(path.join(os.tmpdir(), 'vantlock-e2e-'));
  const apiPort = await freePort();
  let dbPort = await freePort();
  while (dbPort === apiPort) dbPort = await freePort();
  const state: ServicesState = {
    root,
    dataDir: path.join(root, 'data'),
    webDist: path.join(root, 'dist'),
    engine,
    pgBin,
    apiPort,
    dbPort,
    enginePidFile: path.join(root, 'engine.pid'),
  };
  try {
    await writeFile(path.join(root, 'state.json'), JSON.stringify(state));
    process.env[STATE_VARIABLE] = path.join(root, 'state.json');
    await buildFrontEnd(state.webDist);
    await createCluster(state);
    await startApi(state);
  } catch (error) {
    // Whatever did start goes again; the folder stays for a look when asked to.
    await stopServices(state).catch(() => undefined);
    throw error;
  }
  return state;
}

export async function stopServices(state: ServicesState): Promise<void> {
  try {
    await stopApi(state);
  } finally {
    await stopCluster(state);
    if (process.env.VANTLOCK_E2E_KEEP === undefined)
      await rm(state.root, { recursive: true, force: true });
  }
}

/** The state of the current run, as the global setup left it for the test workers. */
export async function currentServices(): Promise<ServicesState> {
  const file = process.env[STATE_VARIABLE];
  if (file === undefined)
    throw new Error(`${STATE_VARIABLE} is not set: run the tests through the global setup`);
  return JSON.parse(await readFile(file, 'utf8')) as ServicesState;
}
