// Runs the Promises/A+ conformance suite against the engine's built-in promise script, loaded
// as a CommonJS module (so it exports its constructor instead of installing a global).
// Usage: node run-aplus.js <path of PromisePolyfill.js>. Exits 77 when the suite is not
// installed (scripts/install-deps installs it).
'use strict';

let promisesAplusTests;
try {
  promisesAplusTests = require('promises-aplus-tests');
} catch (error) {
  console.log('promises-aplus-tests is not installed; run scripts/install-deps');
  process.exit(77);
}

const Promise = require(process.argv[2]);
// The suite rejects many promises on purpose.
Promise._setUnhandledRejectionFn(function () {});

const adapter = {
  resolved: (value) => Promise.resolve(value),
  rejected: (reason) => Promise.reject(reason),
  deferred: () => {
    const deferred = {};
    deferred.promise = new Promise((resolve, reject) => {
      deferred.resolve = resolve;
      deferred.reject = reject;
    });
    return deferred;
  },
};

// The suite's cases wait on timers of tens of milliseconds; a loaded machine (the parallel test
// run) can stretch those past mocha's 200 ms default, so give each case room.
promisesAplusTests(adapter, { reporter: 'dot', timeout: 10000 }, (error) => {
  if (error) console.log(error.message);
  process.exit(error ? 1 : 0);
});
