// Start-up of the receipt collector.
import { KEY } from './store.js';

document.getElementById('main').textContent = KEY;
