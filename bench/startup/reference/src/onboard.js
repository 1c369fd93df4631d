import { start } from './start.js';
import Onboard from './Onboard.vue';

start(Onboard);
