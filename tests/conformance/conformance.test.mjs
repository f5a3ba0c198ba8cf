// The official JavaScript client of the hosted backend against a freshly
// started local stand-in. Where the two disagree, the stand-in is wrong.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { createClient, FunctionsHttpError } from '@supabase/supabase-js';
import { startStandIn, controlRequest } from './stand_in.mjs';

const serverPath = process.env.QUORVEL_LOCALBACKEND;
let standIn;
let baseUrl;
let anonKey;

before(async () => {
  assert.ok(serverPath, 'QUORVEL_LOCALBACKEND must name the quorvel-localbackend executable');
  standIn = await startStandIn(serverPath);
  ({ baseUrl, anonKey } = standIn);
  assert.match(baseUrl, /^http:\/\/127\.0\.0\.1:\d+$/);
});

after(() => {
  standIn?.stop();
});

async function control(method, path, body) {
  const { status, json } = await controlRequest(standIn, method, path, body);
  return { status, json };
}

function client() {
  return createClient(baseUrl, anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, flowType: 'pkce' },
  });
}

function base32Decode(s) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = 0, value = 0;
  const out = [];
  for (const c of s.replace(/=+$/, '')) {
    value = (value << 5) | alphabet.indexOf(c);
    bits += 5;
    if (bits >= 8) { out.push((value >>> (bits - 8)) & 0xff); bits -= 8; }
  }
  return Buffer.from(out);
}

// RFC 6238 computed here, independently of the server.
function totp(secret, offsetSteps = 0) {
  const counter = Math.floor(Date.now() / 1000 / 30) + offsetSteps;
  const msg = Buffer.alloc(8);
  msg.writeBigUInt64BE(BigInt(counter));
  const mac = createHmac('sha1', base32Decode(secret)).update(msg).digest();
  const o = mac[mac.length - 1] & 0xf;
  const n = ((mac[o] & 0x7f) << 24) | (mac[o + 1] << 16) | (mac[o + 2] << 8) | mac[o + 3];
  return String(n % 1000000).padStart(6, '0');
}

let counter = 0;
async function signedUpClient(prefix = 'user') {
  const sb = client();
  const email = `${prefix}${++counter}@conformance.test`;
  const { data, error } = await sb.auth.signUp({ email, password: 'secret123' });
  assert.equal(error, null);
  return { sb, email, user: data.user, session: data.session };
}

test('sign-up answers a session; a taken address and a weak password are refused', async () => {
  const { sb, email, user, session } = await signedUpClient();
  assert.ok(session.access_token && session.refresh_token);
  assert.equal(user.email, email);
  assert.ok(user.email_confirmed_at);
  const again = await sb.auth.signUp({ email, password: 'secret123' });
  assert.equal(again.error.status, 422);
  assert.equal(again.error.code, 'user_already_exists');
  const weak = await client().auth.signUp({ email: 'weak@conformance.test', password: '123' });
  assert.equal(weak.error.name, 'AuthWeakPasswordError');
  assert.deepEqual(weak.error.reasons, ['length']);
});

test('password sign-in, wrong password, get and update user', async () => {
  const { email } = await signedUpClient();
  const sb = client();
  const bad = await sb.auth.signInWithPassword({ email, password: 'nope-nope' });
  assert.equal(bad.error.status, 400);
  assert.equal(bad.error.code, 'invalid_credentials');
  assert.equal(bad.error.message, 'Invalid login credentials');

  const { data, error } = await sb.auth.signInWithPassword({ email, password: 'secret123' });
  assert.equal(error, null);
  assert.equal(data.user.email, email);
  const got = await sb.auth.getUser();
  assert.equal(got.data.user.id, data.user.id);

  const meta = { first_name: 'Ann', last_name: 'Lee', country: 'Norway', hear_about: 'Friend', hear_about_details: '' };
  const upd = await sb.auth.updateUser({ data: meta });
  assert.equal(upd.error, null);
  assert.deepEqual(upd.data.user.user_metadata, meta);
  const pw = await sb.auth.updateUser({ password: 'another123' });
  assert.equal(pw.error, null);
  const same = await sb.auth.updateUser({ password: 'another123' });
  assert.equal(same.error.code, 'same_password');
  const again = await client().auth.signInWithPassword({ email, password: 'another123' });
  assert.equal(again.error, null);
});

test('refresh rotates the token; reuse past the window is refused', async () => {
  await control('POST', 'settings', { refresh_token_reuse_interval_seconds: 0 });
  try {
    const { sb, session } = await signedUpClient();
    const { data, error } = await sb.auth.refreshSession();
    assert.equal(error, null);
    assert.notEqual(data.session.refresh_token, session.refresh_token);
    const reuse = await client().auth.refreshSession({ refresh_token: session.refresh_token });
    assert.equal(reuse.error.code, 'refresh_token_already_used');
  } finally {
    await control('POST', 'settings', { refresh_token_reuse_interval_seconds: 10 });
  }
});

test('global sign-out ends the other sessions', async () => {
  const { email } = await signedUpClient();
  const a = client();
  const b = client();
  await a.auth.signInWithPassword({ email, password: 'secret123' });
  const bs = await b.auth.signInWithPassword({ email, password: 'secret123' });
  const out = await a.auth.signOut({ scope: 'global' });
  assert.equal(out.error, null);
  const refresh = await client().auth.refreshSession({ refresh_token: bs.data.session.refresh_token });
  assert.equal(refresh.error.code, 'refresh_token_not_found');
  const user = await b.auth.getUser();
  assert.ok(user.error);
});

test('browser sign-in with PKCE: authorize redirects with a code the client exchanges', async () => {
  await control('POST', 'oauth', { mode: 'approve', email: 'oauth-user@conformance.test' });
  const sb = client();
  const { data, error } = await sb.auth.signInWithOAuth({
    provider: 'google',
    options: { redirectTo: 'http://localhost:45678/auth-callback', skipBrowserRedirect: true },
  });
  assert.equal(error, null);
  const res = await fetch(data.url, { redirect: 'manual' });
  assert.equal(res.status, 302);
  const location = new URL(res.headers.get('location'));
  assert.equal(location.origin + location.pathname, 'http://localhost:45678/auth-callback');
  const code = location.searchParams.get('code');
  const ex = await sb.auth.exchangeCodeForSession(code);
  assert.equal(ex.error, null);
  assert.equal(ex.data.user.email, 'oauth-user@conformance.test');
  const replay = await client().auth.exchangeCodeForSession(code);
  assert.ok(replay.error);
  await control('POST', 'oauth', { mode: 'page' });
});

test('authenticator factor: enrol, challenge, verify raises the session, unenrol', async () => {
  const { sb } = await signedUpClient('mfa');
  const enrolled = await sb.auth.mfa.enroll({ factorType: 'totp', friendlyName: 'Phone' });
  assert.equal(enrolled.error, null);
  assert.match(enrolled.data.totp.uri, /^otpauth:\/\/totp\//);
  assert.match(enrolled.data.totp.qr_code, /^data:image\/svg\+xml/);
  const factorId = enrolled.data.id;

  const dup = await sb.auth.mfa.enroll({ factorType: 'totp', friendlyName: 'Phone' });
  assert.equal(dup.error.code, 'mfa_factor_name_conflict');

  const ch = await sb.auth.mfa.challenge({ factorId });
  assert.equal(ch.error, null);
  const wrong = await sb.auth.mfa.verify({ factorId, challengeId: ch.data.id, code: '000000' === totp(enrolled.data.totp.secret) ? '111111' : '000000' });
  assert.equal(wrong.error.code, 'mfa_verification_failed');
  const ok = await sb.auth.mfa.verify({ factorId, challengeId: ch.data.id, code: totp(enrolled.data.totp.secret) });
  assert.equal(ok.error, null);
  const aal = await sb.auth.mfa.getAuthenticatorAssuranceLevel();
  assert.equal(aal.data.currentLevel, 'aal2');
  const list = await sb.auth.mfa.listFactors();
  assert.equal(list.data.totp.length, 1);
  assert.equal(list.data.totp[0].status, 'verified');

  const fromServer = await control('GET', `totp?factor_id=${factorId}`);
  assert.equal(fromServer.json.code, totp(enrolled.data.totp.secret));

  const un = await sb.auth.mfa.unenroll({ factorId });
  assert.equal(un.error, null);
  const after = await sb.auth.mfa.listFactors();
  assert.equal(after.data.all.length, 0);
});

test('tables under the row rules: insert, read, single, update, delete, count', async () => {
  const { sb, user } = await signedUpClient('rows');
  const other = await signedUpClient('other');
  const device = { user_id: user.id, device_id: 'machine-1', name: 'Desk & Co, (main) 100% + more', short_name: 'DSK',
                   icon: 'computer', color: 'ff2196f3', platform: 'linux', is_online: true, push_enabled: true };
  const ins = await sb.from('devices').insert(device).select().single();
  assert.equal(ins.error, null);
  assert.equal(ins.data.name, device.name);
  assert.equal(ins.data.is_online, true);
  assert.ok(ins.data.id && ins.data.created_at);

  const dupe = await sb.from('devices').insert(device);
  assert.equal(dupe.status, 409);
  assert.equal(dupe.error.code, '23505');

  const byName = await sb.from('devices').select('id,name').eq('name', device.name).maybeSingle();
  assert.equal(byName.error, null);
  assert.equal(byName.data.id, ins.data.id);
  const viaOr = await sb.from('devices').select('id').or(`device_id.eq.nothing,id.eq.${ins.data.id}`);
  assert.deepEqual(viaOr.data.map((r) => r.id), [ins.data.id]);
  const viaIn = await sb.from('devices').select('id').in('device_id', ['machine-1', 'x,y']);
  assert.equal(viaIn.data.length, 1);
  const viaIlike = await sb.from('devices').select('id').ilike('name', 'desk &%');
  assert.equal(viaIlike.data.length, 1);

  const none = await sb.from('devices').select('*').eq('device_id', 'absent').single();
  assert.equal(none.status, 406);
  assert.equal(none.error.code, 'PGRST116');

  const count = await sb.from('devices').select('*', { count: 'exact', head: true });
  assert.equal(count.error, null);
  assert.equal(count.count, 1);

  const foreign = await other.sb.from('devices').insert({ ...device, device_id: 'machine-2' });
  assert.equal(foreign.error.code, '42501');
  const unseen = await other.sb.from('devices').select('*').eq('id', ins.data.id);
  assert.deepEqual(unseen.data, []);
  const otherDelete = await other.sb.from('devices').delete().eq('id', ins.data.id);
  assert.equal(otherDelete.error, null);

  const upd = await sb.from('devices').update({ name: 'Renamed' }).eq('id', ins.data.id).select('name');
  assert.deepEqual(upd.data, [{ name: 'Renamed' }]);
  const ordered = await sb.from('devices').select('name').order('created_at', { ascending: false, nullsFirst: false }).limit(1);
  assert.deepEqual(ordered.data, [{ name: 'Renamed' }]);

  const del = await sb.from('devices').delete().eq('id', ins.data.id).eq('user_id', user.id);
  assert.equal(del.error, null);
  assert.equal(del.status, 204);
  const gone = await sb.from('devices').select('id');
  assert.deepEqual(gone.data, []);
});

test('profile upsert merges, keeps the account address and refuses the confirmation flag', async () => {
  const { sb, user, email } = await signedUpClient('profile');
  const up = await sb.from('users').upsert({ id: user.id, email: 'forged@elsewhere.test', first_name: 'Bo', is_online: true });
  assert.equal(up.error, null);
  const row = await sb.from('users').select('email,first_name,email_confirmed').eq('id', user.id).single();
  assert.equal(row.data.email, email);
  assert.equal(row.data.first_name, 'Bo');
  const forged = await sb.from('users').upsert({ id: user.id, email_confirmed: false });
  assert.equal(forged.error.code, '42501');
});

test('procedures answer objects and bare scalars and check the caller', async () => {
  const { sb, user, email } = await signedUpClient('rpc');
  const other = await signedUpClient('rpc-other');
  const sud = await sb.rpc('sud');
  assert.equal(sud.error, null);
  assert.equal(sud.data.user_data.email, email);
  assert.equal(sud.data.security_data.totp_enabled, false);
  const enabled = await sb.rpc('user_totp_enabled', { p_user_id: user.id });
  assert.equal(enabled.data, false);
  const factorId = await sb.rpc('user_totp_factor_id', { p_user_id: user.id });
  assert.equal(factorId.error, null);
  assert.equal(factorId.data, null);
  const foreign = await sb.rpc('user_totp_enabled', { p_user_id: other.user.id });
  assert.equal(foreign.error.code, '42501');
  const unknown = await sb.rpc('no_such_procedure');
  assert.equal(unknown.error.code, 'PGRST202');
  const dud = await sb.rpc('dud');
  assert.deepEqual(dud.data, { devices: [] });
});

test('functions: the e-mailed code is sent to the caller and verified once', async () => {
  const { sb, email } = await signedUpClient('otp');
  const sent = await sb.functions.invoke('send-otp-email', { body: { email, type: 'registration' } });
  assert.equal(sent.error, null);
  assert.equal(sent.data.success, true);
  const mail = await control('GET', `mail?to=${encodeURIComponent(email)}&kind=otp:registration`);
  assert.match(mail.json.code, /^\d{6}$/);

  const wrongCode = mail.json.code === '000000' ? '111111' : '000000';
  const wrong = await sb.functions.invoke('verify-otp', { body: { email, otp: wrongCode, type: 'registration' } });
  assert.ok(wrong.error instanceof FunctionsHttpError);
  assert.equal(wrong.error.context.status, 400);
  assert.deepEqual(await wrong.error.context.json(), { error: 'Invalid or expired code' });

  const ok = await sb.functions.invoke('verify-otp', { body: { email, otp: mail.json.code, type: 'registration' } });
  assert.equal(ok.error, null);
  assert.equal(ok.data.message, 'OTP verified successfully');
  const again = await sb.functions.invoke('verify-otp', { body: { email, otp: mail.json.code, type: 'registration' } });
  assert.ok(again.error);

  const elsewhere = await sb.functions.invoke('send-otp-email', { body: { email: 'victim@conformance.test', type: 'registration' } });
  assert.equal(elsewhere.error.context.status, 403);
});
