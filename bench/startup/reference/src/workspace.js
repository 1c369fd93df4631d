import { start } from './start.js';
import Workspace from './Workspace.vue';

start(Workspace);
