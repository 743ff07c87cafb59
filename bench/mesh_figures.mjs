// What the model check's browser benchmarks share: their quantiles, and the
// sizes of Chromium's processes as the kernel records them.
import { readFileSync } from 'node:fs';

/** The q-quantile of `xs` (the element below which a share q lies), null for none. */
export const quantile = (xs, q) => {
  if (!xs.length) return null;
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

/** A process's resident size (VmRSS) or its peak (VmHWM) in KiB; null once it has gone. */
export const residentKb = (pid, field = 'VmRSS') => {
  try {
    return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return null;
  }
};

/** Chromium's processes, with their kinds and CPU times, through the browser's DevTools session. */
export async function processes(browserCdp) {
  const { processInfo } = await browserCdp.send('SystemInfo.getProcessInfo');
  return processInfo;
}
