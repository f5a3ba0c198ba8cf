// Starts a fresh stand-in for one test file and talks to its test controls.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export async function startStandIn(serverPath) {
  const server = spawn(serverPath, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const info = {};
  for await (const line of createInterface({ input: server.stdout })) {
    const [k, ...v] = line.split('=');
    info[k] = v.join('=');
    if (k === 'TEST_TOKEN') break;
  }
  return {
    baseUrl: info.BASE_URL,
    anonKey: info.ANON_KEY,
    testToken: info.TEST_TOKEN,
    stop: () => server.kill('SIGTERM'),
  };
}

// One call of the /__test/ surface: the status and the decoded answer.
export async function controlRequest(standIn, method, path, body) {
  const res = await fetch(`${standIn.baseUrl}/__test/${path}`, {
    method,
    headers: { 'X-Test-Token': standIn.testToken, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, ok: res.ok, json: text ? JSON.parse(text) : null };
}
