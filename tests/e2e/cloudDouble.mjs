// The cloud service double on loopback for the window tests: it prints {"port":P} and serves
// until its input closes; its state lives in a private folder removed on stop.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'support', 'cloud_service_double.py');

export function startCloudDouble() {
  const folder = mkdtempSync(path.join(tmpdir(), 'kevrano-cloud-double-'));
  const child = spawn('python3', [script, '--state-dir', folder], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    createInterface({ input: child.stdout }).once('line', (line) =>
      resolve({ child, folder, port: JSON.parse(line).port }),
    );
  });
}

export function stopCloudDouble(service) {
  if (!service) return;
  service.child.stdin.end();
  const timer = setTimeout(() => service.child.kill('SIGKILL'), 3000);
  service.child.once('exit', () => clearTimeout(timer));
  rmSync(service.folder, { recursive: true, force: true });
}
