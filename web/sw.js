// The game's files kept on the device under the build's version, so that after one visit the
// game starts and plays with no network. The page and its files come from the kept copy; the
// browser looks for a new sw.js at every start, and a new version is fetched whole in the
// background and taken at the next start. The build fills in the version and the file list.
'use strict';
const VERSION = '@QS_VERSION@';
const FILES = ['@QS_FILES@'];
const CACHE = 'quorlsnake-' + VERSION;

self.addEventListener('install', (event) => {
  // The server marks every file no-cache: the browser asks it again, and a file the page has just
  // loaded comes back as a 304 from the browser's cache, so each is downloaded once and all are
  // of this version.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((f) => new Request(f, {cache: 'no-cache'}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('quorlsnake-') && n !== CACHE)
                                      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  // The page under any query (?seed=) is the one page.
  const key = req.mode === 'navigate' ? new URL('./', self.location).href : req;
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(key, {ignoreSearch: true}))
    .then((hit) => hit || fetch(req)));
});
