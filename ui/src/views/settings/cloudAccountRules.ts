import type { CloudAccountStatusApi, CloudLoginRequestApi, CloudRegisterRequestApi } from '@/shared/api';

export const ADDRESS_PLACEHOLDER = 'https://cloud.example.com';
export const ADDRESS_CHANGE_CONFIRM = '更换服务地址会退出当前云账号，确定继续吗？';
export const NOT_CONFIGURED_HINT = '请先填写云服务地址。';
export const CLOUD_FAILURE_FALLBACK = '云账号操作失败';

export type AccountMode = 'login' | 'register';

export interface AccountField {
  key: string;
  label: string;
  secret?: boolean;
}

/** The fields of the two account forms, in the order they are shown. */
export const ACCOUNT_FIELDS: Record<AccountMode, AccountField[]> = {
  login: [
    { key: 'account', label: '账号' },
    { key: 'password', label: '密码', secret: true },
  ],
  register: [
    { key: 'username', label: '用户名' },
    { key: 'email', label: '邮箱（可选）' },
    { key: 'password', label: '密码', secret: true },
  ],
};

export const ACCOUNT_MODE_LABELS: Record<AccountMode, string> = { login: '登录', register: '注册' };

export interface LoginForm {
  account: string;
  password: string;
}

export interface RegisterForm {
  username: string;
  email: string;
  password: string;
}

const pad = (value: number) => String(value).padStart(2, '0');

/** "上次同步：YYYY-MM-DD HH:mm" in local time, or "尚未同步". */
export function lastSyncText(lastSyncAtMs: number | null): string {
  if (lastSyncAtMs === null) return '尚未同步';
  const when = new Date(lastSyncAtMs);
  const day = [when.getFullYear(), pad(when.getMonth() + 1), pad(when.getDate())].join('-');
  return `上次同步：${day} ${pad(when.getHours())}:${pad(when.getMinutes())}`;
}

/** Why the login and registration forms are closed, or null when they are open. */
export function accountFormsBlocked(status: CloudAccountStatusApi | null): string | null {
  if (!status) return null;
  return status.configured ? null : NOT_CONFIGURED_HINT;
}

/**
 * Saving another address logs the user out, so a logged-in user is asked first. The core
 * trims white space and trailing slashes; an address equal after that changes nothing.
 */
export function addressChangeNeedsConfirm(status: CloudAccountStatusApi | null, input: string): boolean {
  if (!status?.loggedIn) return false;
  return input.trim().replace(/\/+$/, '') !== status.apiBaseUrl;
}

/** What the user typed, unchanged: the service judges it. An empty e-mail is none. */
export function registerRequest(form: RegisterForm): CloudRegisterRequestApi {
  return { username: form.username, email: form.email === '' ? null : form.email, password: form.password };
}

export function loginRequest(form: LoginForm): CloudLoginRequestApi {
  return { account: form.account, password: form.password };
}

/** The account line: the user name, with the e-mail address when there is one. */
export function accountLine(status: CloudAccountStatusApi | null): { name: string; email: string } | null {
  if (!status?.loggedIn || !status.user) return null;
  return { name: status.user.username, email: status.user.email ?? '未填写' };
}
