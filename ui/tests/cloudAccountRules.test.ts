import { describe, expect, it } from 'vitest';
import {
  NOT_CONFIGURED_HINT,
  accountFormsBlocked,
  accountLine,
  addressChangeNeedsConfirm,
  lastSyncText,
  registerRequest,
} from '@/views/settings/cloudAccountRules';
import { cloudStatus } from './support/cloudRecords';

const status = cloudStatus;

describe('cloud account rules', () => {
  it('writes the last synchronisation in local time, or says there was none', () => {
    const when = new Date(2026, 2, 7, 9, 5).getTime();
    expect(lastSyncText(when)).toBe('上次同步：2026-03-07 09:05');
    expect(lastSyncText(null)).toBe('尚未同步');
  });

  it('closes the account forms until an address is configured', () => {
    expect(accountFormsBlocked(status({ configured: false, loggedIn: false, user: null }))).toBe(NOT_CONFIGURED_HINT);
    expect(accountFormsBlocked(status())).toBeNull();
    expect(accountFormsBlocked(null)).toBeNull();
  });

  it.each([
    ['the same address', 'https://cloud.example.com', true, false],
    ['the same address with blanks and slashes', '  https://cloud.example.com// ', true, false],
    ['another address', 'https://other.example', true, true],
    ['another letter case counts as another address', 'HTTPS://cloud.example.com', true, true],
    ['logged out: nothing to lose', 'https://other.example', false, false],
  ])('asks before changing the address: %s', (_why, input, loggedIn, asks) => {
    expect(addressChangeNeedsConfirm(status({ loggedIn }), input)).toBe(asks);
  });

  it('sends what was typed, an empty e-mail as none', () => {
    expect(registerRequest({ username: ' a ', email: '', password: '' })).toEqual({
      username: ' a ',
      email: null,
      password: '',
    });
    expect(registerRequest({ username: 'a', email: 'a@b', password: 'p' }).email).toBe('a@b');
  });

  it('shows the account only while logged in', () => {
    expect(accountLine(status())).toEqual({ name: 'teacher', email: '未填写' });
    expect(accountLine(status({ loggedIn: false, user: null }))).toBeNull();
  });
});
