// What both reference pages do at start, as the program's page does: ask the window once, then
// mount, and mark the frame after the mount drawn, on the console as the program's marks are.
import { createApp, nextTick } from 'vue';
import './page.css';

const nextFrame = () => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));

export async function start(component) {
  const answer = await window.webkit.messageHandlers.reference.postMessage('{"command":"app_initialize"}');
  createApp(component, { answer: JSON.parse(answer) }).mount('#app');
  await nextTick();
  await nextFrame();
  console.info(`kevrano:first-layout ${performance.now().toFixed(1)}`);
}
