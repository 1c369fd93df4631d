// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installStubBridge, removeStubBridge } from './support/stubBridge';

const ui = vi.hoisted(() => ({
  toast: { success: vi.fn(), warning: vi.fn(), error: vi.fn(), info: vi.fn() },
  confirm: vi.fn(),
  overlay: { setText: vi.fn(), close: vi.fn() },
}));
vi.mock('element-plus', () => ({
  ElMessage: ui.toast,
  ElMessageBox: { confirm: ui.confirm },
  ElLoading: { service: vi.fn(() => ui.overlay) },
}));

const { checkForAppUpdate, installPendingUpdate } = await import('@/update/appUpdate');

const KEY = 'morvel.app-update.last-prompt.v1';
const offer = (version: string) => ({
  rid: 7,
  currentVersion: '0.1.77',
  version,
  date: null,
  body: ' 修复若干问题 \r\n',
});

beforeEach(() => {
  window.localStorage.clear();
  ui.confirm.mockReset().mockRejectedValue('cancel');
  Object.values(ui.toast).forEach((toast) => toast.mockClear());
  ui.overlay.setText.mockClear();
  ui.overlay.close.mockClear();
});

afterEach(removeStubBridge);

describe('checkForAppUpdate', () => {
  it('asks once for an automatic offer, records it, and defers the same version within a day', async () => {
    const bridge = installStubBridge({ 'plugin:updater|check': () => offer('0.1.78') });
    const first = await checkForAppUpdate({ automatic: true });
    expect(first).toEqual({
      outcome: 'deferred',
      update: { currentVersion: '0.1.77', version: '0.1.78', date: null, notes: '修复若干问题' },
    });
    expect(ui.confirm).toHaveBeenCalledTimes(1);
    expect(ui.confirm.mock.calls[0][1]).toBe('发现新版本 0.1.78');
    expect(JSON.parse(window.localStorage.getItem(KEY) ?? '{}').version).toBe('0.1.78');

    await expect(checkForAppUpdate({ automatic: true })).resolves.toMatchObject({ outcome: 'deferred' });
    expect(ui.confirm).toHaveBeenCalledTimes(1);

    await checkForAppUpdate({ automatic: false });
    expect(ui.confirm).toHaveBeenCalledTimes(2);
    expect(bridge.calls.map((call) => call.args)).toEqual([{}, {}, {}]);
  });

  it('asks again for a different version and replaces the record', async () => {
    window.localStorage.setItem(KEY, JSON.stringify({ version: '0.1.78', promptedAt: Date.now() }));
    installStubBridge({ 'plugin:updater|check': () => offer('0.1.79') });
    await checkForAppUpdate({ automatic: true });
    expect(ui.confirm).toHaveBeenCalledTimes(1);
    expect(JSON.parse(window.localStorage.getItem(KEY) ?? '{}').version).toBe('0.1.79');
  });

  it('says "current" only to a manual check', async () => {
    installStubBridge({ 'plugin:updater|check': () => null });
    await expect(checkForAppUpdate({ automatic: true })).resolves.toEqual({ outcome: 'current', update: null });
    expect(ui.toast.success).not.toHaveBeenCalled();
    await checkForAppUpdate();
    expect(ui.toast.success).toHaveBeenCalledWith('当前已是最新版本');
  });

  it('releases the offer a later check replaces, also when it finds nothing', async () => {
    let answer: object | null = { ...offer('0.1.78'), rid: 21 };
    const bridge = installStubBridge({ 'plugin:updater|check': () => answer, 'plugin:resources|close': () => null });
    await checkForAppUpdate();
    await checkForAppUpdate();
    answer = { ...offer('0.1.79'), rid: 22 };
    await checkForAppUpdate();
    answer = null;
    await checkForAppUpdate();
    expect(bridge.calls.filter((call) => call.cmd === 'plugin:resources|close')).toEqual([
      { cmd: 'plugin:resources|close', args: { rid: 21 } },
      { cmd: 'plugin:resources|close', args: { rid: 22 } },
    ]);
  });

  it('shares one check and one question between two calls at the same time', async () => {
    const bridge = installStubBridge({ 'plugin:updater|check': () => offer('0.1.78') });
    const [a, b] = await Promise.all([checkForAppUpdate({ automatic: true }), checkForAppUpdate()]);
    expect(a).toBe(b);
    expect(bridge.calls).toHaveLength(1);
    expect(ui.confirm).toHaveBeenCalledTimes(1);
  });

  it('installs with progress in the overlay once the user agrees, and always closes it', async () => {
    ui.confirm.mockResolvedValue('confirm');
    const bridge = installStubBridge({
      'plugin:updater|check': () => offer('0.1.78'),
      'plugin:updater|download_and_install': () => {
        bridge.emit('kevrano://updater/progress', { event: 'Started', data: { contentLength: 200 } });
        bridge.emit('kevrano://updater/progress', { event: 'Progress', data: { chunkLength: 50 } });
        bridge.emit('kevrano://updater/progress', { event: 'Finished' });
        return null;
      },
    });
    await expect(checkForAppUpdate()).resolves.toMatchObject({ outcome: 'installing' });
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'plugin:updater|download_and_install', args: { rid: 7 } });
    expect(ui.overlay.setText.mock.calls.map((call) => call[0])).toEqual([
      '正在下载更新… 0%',
      '正在下载更新… 25%',
      '下载完成，正在校验签名并启动安装…',
    ]);
    expect(ui.overlay.close).toHaveBeenCalledOnce();
    await expect(installPendingUpdate(() => {})).rejects.toThrow('没有可安装的更新，请重新检查。');
  });

  it('passes an installation failure on and still closes the overlay', async () => {
    ui.confirm.mockResolvedValue('confirm');
    installStubBridge({
      'plugin:updater|check': () => offer('0.1.78'),
      'plugin:updater|download_and_install': () => {
        throw 'signature verification failed';
      },
    });
    await expect(checkForAppUpdate()).rejects.toBe('signature verification failed');
    expect(ui.overlay.close).toHaveBeenCalledOnce();
  });
});
