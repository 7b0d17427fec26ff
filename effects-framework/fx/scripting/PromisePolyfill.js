
  (function (root) {
    'use strict';

    // A promise follows another promise of this implementation once it is ADOPTED.
    var PENDING = 0;
    var FULFILLED = 1;
    var REJECTED = 2;
    var ADOPTED = 3;

    function noop() {}

    // Without setImmediate the handler runs at once, inside the call that settles the promise.
    var immediateFn = function (callback) {
      if (typeof setImmediate === 'function') {
        setImmediate(callback);
      } else {
        callback();
      }
    };

    // Uses whichever of console.warn and console.log the context provides.
    var unhandledRejectionFn = function (reason) {
      if (typeof console === 'undefined' || !console) return;
      var report = typeof console.warn === 'function' ? console.warn : console.log;
      if (typeof report === 'function') {
        report.call(console, 'Possible Unhandled Promise Rejection:', reason);
      }
    };

    function Promise(executor) {
      if (typeof this !== 'object' || this === null) {
        throw new TypeError('Promises must be constructed via new');
      }
      if (typeof executor !== 'function') throw new TypeError('not a function');
      this._state = PENDING;
      this._value = undefined;
      this._handled = false;
      this._reactions = [];
      runOnce(this, executor);
    }

    function resolvePromise(promise, value) {
      if (value === promise) {
        rejectPromise(promise, new TypeError('A promise cannot be resolved with itself.'));
        return;
      }
      if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
        var then;
        try {
          then = value.then;
        } catch (error) {
          rejectPromise(promise, error);
          return;
        }
        if (then === Promise.prototype.then && value instanceof Promise) {
          promise._state = ADOPTED;
          promise._value = value;
          runReactions(promise);
          return;
        }
        if (typeof then === 'function') {
          followThenable(promise, value, then);
          return;
        }
      }
      promise._state = FULFILLED;
      promise._value = value;
      runReactions(promise);
    }

    function rejectPromise(promise, reason) {
      promise._state = REJECTED;
      promise._value = reason;
      if (promise._reactions.length === 0) {
        immediateFn(function () {
          if (!promise._handled) unhandledRejectionFn(reason);
        });
      }
      runReactions(promise);
    }

    // Calls body(resolve, reject) for the promise; only the first call of either function, or
    // the first exception, counts.
    function runOnce(promise, body) {
      var settled = false;
      try {
        body(
          function (value) {
            if (settled) return;
            settled = true;
            resolvePromise(promise, value);
          },
          function (reason) {
            if (settled) return;
            settled = true;
            rejectPromise(promise, reason);
          });
      } catch (error) {
        if (!settled) {
          settled = true;
          rejectPromise(promise, error);
        }
      }
    }

    function followThenable(promise, thenable, then) {
      runOnce(promise, function (resolve, reject) {
        then.call(thenable, resolve, reject);
      });
    }

    function runReactions(promise) {
      var reactions = promise._reactions;
      promise._reactions = [];
      for (var i = 0; i < reactions.length; i++) react(promise, reactions[i]);
    }

    // A reaction is { onFulfilled, onRejected, derived }: the handlers of one then() call and
    // the promise that call returned.
    function react(promise, reaction) {
      while (promise._state === ADOPTED) promise = promise._value;
      if (promise._state === PENDING) {
        promise._reactions.push(reaction);
        return;
      }
      promise._handled = true;
      immediateFn(function () {
        var fulfilled = promise._state === FULFILLED;
        var handler = fulfilled ? reaction.onFulfilled : reaction.onRejected;
        if (typeof handler !== 'function') {
          if (fulfilled) {
            resolvePromise(reaction.derived, promise._value);
          } else {
            rejectPromise(reaction.derived, promise._value);
          }
          return;
        }
        var result;
        try {
          result = handler(promise._value);
        } catch (error) {
          rejectPromise(reaction.derived, error);
          return;
        }
        resolvePromise(reaction.derived, result);
      });
    }

    Promise.prototype.then = function (onFulfilled, onRejected) {
      var Constructor = typeof this.constructor === 'function' ? this.constructor : Promise;
      var derived = new Constructor(noop);
      react(this, { onFulfilled: onFulfilled, onRejected: onRejected, derived: derived });
      return derived;
    };

    Promise.prototype['catch'] = function (onRejected) {
      return this.then(null, onRejected);
    };

    Promise.all = function (items) {
      return new Promise(function (resolve, reject) {
        var values = Array.prototype.slice.call(items);
        var remaining = values.length;
        if (remaining === 0) {
          resolve([]);
          return;
        }
        values.forEach(function (item, index) {
          Promise.resolve(item).then(function (value) {
            values[index] = value;
            remaining -= 1;
            if (remaining === 0) resolve(values);
          }, reject);
        });
      });
    };

    Promise.race = function (items) {
      return new Promise(function (resolve, reject) {
        Array.prototype.slice.call(items).forEach(function (item) {
          Promise.resolve(item).then(resolve, reject);
        });
      });
    };

    Promise.resolve = function (value) {
      if (value instanceof Promise && value.constructor === Promise) return value;
      return new Promise(function (resolve) {
        resolve(value);
      });
    };

    Promise.reject = function (reason) {
      return new Promise(function (resolve, reject) {
        reject(reason);
      });
    };

    Promise._setImmediateFn = function (fn) {
      immediateFn = fn;
    };

    Promise._setUnhandledRejectionFn = function (fn) {
      unhandledRejectionFn = fn;
    };

    if (typeof module !== 'undefined' && module && module.exports) {
      module.exports = Promise;
    } else if (!root.Promise) {
      root.Promise = Promise;
    }
  })(typeof globalThis !== 'undefined' ? globalThis : this);
