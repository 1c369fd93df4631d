import { markStartupPhases } from './startupMarks';
import { createApp } from 'vue';
import { createPinia } from 'pinia';
// Component styles come with each component (see vite.config.ts); the v-loading directive is
// the one piece used without a component import to follow.
import 'element-plus/es/components/loading/style/css';
import './styles/global.css';
import App from './App.vue';
import { createAppRouter } from './router';

const app = createApp(App);
const pinia = createPinia();
app.use(pinia);
app.use(createAppRouter());
markStartupPhases(pinia);
app.mount('#app');
