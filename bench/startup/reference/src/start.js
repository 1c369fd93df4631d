// What both reference pages do at start, as the program's page does: ask the window once, then
// mount, and mark the frame after the mount drawn, on the console as the program's marks are.
import { createApp, nextTick } from 'vue';
import './page.css';

const mark = (name) => console.info(`${name} ${performance.now().toFixed(1)}`);
mark('kevrano:script-start');

const nextFrame = () => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));

export async function start(component) {
  const answer = await window.webkit.messageHandlers.reference.postMessage('{"command":"app_initialize"}');
  mark('kevrano:app-initialize-answered');
  createApp(component, { answer: JSON.parse(answer) }).mount('#app');
  await nextTick();
  await nextFrame();
  mark('kevrano:first-layout');
  // The drawn page's elements and style rules, as the program's page writes them.
  let rules = 0;
  for (const sheet of document.styleSheets) rules += sheet.cssRules.length;
  console.info(`kevrano:page-size first-layout ${document.querySelectorAll('*').length} ${rules}`);
  // The page's time origin, as the program's page writes it.
  console.info(`kevrano:page-timing ${performance.timeOrigin.toFixed(1)}`);
}
