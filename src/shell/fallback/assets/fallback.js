// The stand-in page's title bar and version line, through the shell's bridge.
const bridge = window.__KEVRANO__;

function on(id, event, action) {
  document.getElementById(id).addEventListener(event, action);
}

if (bridge) {
  bridge.invoke('plugin:app|version').then((version) => {
    document.getElementById('version').textContent = version;
  });
  on('drag', 'mousedown', (e) => {
    if (e.button === 0 && e.detail === 1) bridge.invoke('plugin:window|start_dragging');
  });
  on('drag', 'dblclick', () => bridge.invoke('plugin:window|internal_toggle_maximize'));
  on('minimize', 'click', () => bridge.invoke('plugin:window|minimize'));
  on('maximize', 'click', () => bridge.invoke('plugin:window|toggle_maximize'));
  on('close', 'click', () => bridge.invoke('plugin:window|close'));
} else {
  document.getElementById('version').textContent = '（未在桌面程序中运行）';
}
