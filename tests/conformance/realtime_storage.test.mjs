// The official JavaScript client's realtime subscription and storage calls
// against a freshly started stand-in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import { startStandIn, controlRequest } from './stand_in.mjs';
// Node 20 has no WebSocket of its own; the client takes this one.
import WebSocket from 'ws';

const serverPath = process.env.QUORVEL_LOCALBACKEND;
let standIn;
let baseUrl;
let anonKey;

before(async () => {
  assert.ok(serverPath, 'QUORVEL_LOCALBACKEND must name the quorvel-localbackend executable');
  standIn = await startStandIn(serverPath);
  ({ baseUrl, anonKey } = standIn);
});

after(() => {
  standIn?.stop();
});

async function control(method, path, body) {
  const { status, ok, json } = await controlRequest(standIn, method, path, body);
  assert.ok(ok, `${path} answered ${status}`);
  return json;
}

let counter = 0;
async function signedIn() {
  const sb = createClient(baseUrl, anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
  const email = `rt${++counter}@conformance.test`;
  const { data, error } = await sb.auth.signUp({ email, password: 'secret123' });
  assert.equal(error, null);
  return { sb, user: data.user };
}

function withTimeout(promise, ms, what) {
  return Promise.race([
    promise,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} did not happen within ${ms} ms`)), ms)),
  ]);
}

test('a realtime subscription receives an insert into its device rows, and only those', async () => {
  const { sb, user } = await signedIn();
  const [device] = await control('POST', 'seed/devices', { user_id: user.id, device_id: 'js-machine', name: 'JS' });
  const [other] = await control('POST', 'seed/devices', { user_id: user.id, device_id: 'js-other', name: 'Other' });

  const received = [];
  let onInsert;
  const firstInsert = new Promise((resolve) => { onInsert = resolve; });
  const subscribed = new Promise((resolve, reject) => {
    sb.channel('device_notifications')
      .on('postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'realtime_notifications', filter: `device_id=eq.${device.id}` },
        (payload) => { received.push(payload); onInsert(payload); })
      .subscribe((status, err) => {
        if (status === 'SUBSCRIBED') resolve();
        else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(err ?? new Error(status));
      });
  });
  await withTimeout(subscribed, 5000, 'SUBSCRIBED');

  await control('POST', 'seed/realtime_notifications',
    { device_id: other.id, title: 'not for this filter' });
  await control('POST', 'seed/realtime_notifications',
    { device_id: device.id, title: 'New File', body: 'From JS: a.txt', data: { transferId: 't1', kind: 'file' } });
  const payload = await withTimeout(firstInsert, 3000, 'the insert');
  assert.equal(payload.eventType, 'INSERT');
  assert.equal(payload.table, 'realtime_notifications');
  assert.equal(payload.new.title, 'New File');
  assert.deepEqual(payload.new.data, { transferId: 't1', kind: 'file' });
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(received.length, 1);
  await sb.removeAllChannels();
});

test('a join with a token that is not valid is refused with an error status', async () => {
  const { sb } = await signedIn();
  await sb.realtime.setAuth('not-a-jwt');
  const status = await withTimeout(new Promise((resolve) => {
    sb.channel('bad').on('postgres_changes', { event: '*', schema: 'public', table: 'realtime_notifications' }, () => {})
      .subscribe((s, err) => { if (s !== 'SUBSCRIBED') resolve({ s, err }); else resolve({ s }); });
  }), 5000, 'a status');
  assert.equal(status.s, 'CHANNEL_ERROR');
  assert.match(String(status.err), /Invalid JWT/);
  await sb.removeAllChannels();
});

test('storage: upload to the own folder, duplicate refused, public read with the stored bytes', async () => {
  const { sb, user } = await signedIn();
  const path = `${user.id}/123_0.png`;
  const bytes = Buffer.from('not really a png');
  const up = await sb.storage.from('bug-reports').upload(path, bytes, { contentType: 'image/png', upsert: false });
  assert.equal(up.error, null);
  assert.equal(up.data.path, path);

  const again = await sb.storage.from('bug-reports').upload(path, bytes, { contentType: 'image/png' });
  assert.ok(again.error);
  assert.equal(again.error.statusCode, '409');

  const foreign = await sb.storage.from('bug-reports').upload('someone-else/1.png', bytes, { contentType: 'image/png' });
  assert.ok(foreign.error);

  const { data } = sb.storage.from('bug-reports').getPublicUrl(path);
  assert.equal(data.publicUrl, `${baseUrl}/storage/v1/object/public/bug-reports/${path}`);
  const res = await fetch(data.publicUrl);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'image/png');
  assert.deepEqual(Buffer.from(await res.arrayBuffer()), bytes);
  const etag = res.headers.get('etag');
  const cached = await fetch(data.publicUrl, { headers: { 'If-None-Match': etag } });
  assert.equal(cached.status, 304);
});

test('storage: a Blob goes up as a form and reads back unchanged', async () => {
  const { sb, user } = await signedIn();
  const path = `${user.id}/chat_1_note.txt`;
  const up = await sb.storage.from('support-attachments').upload(path, new Blob(['hello from a blob'], { type: 'text/plain' }));
  assert.equal(up.error, null);
  const { data } = sb.storage.from('support-attachments').getPublicUrl(path);
  const res = await fetch(data.publicUrl);
  assert.equal(await res.text(), 'hello from a blob');
});
