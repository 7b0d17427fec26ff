
  (function () {
    var prototype = Promise.prototype;
    var originalThen = prototype.then;
    var originalCatch = prototype['catch'];

    // Logs what a handler throws, then throws it on; anything but a function passes unchanged
    // so that the engine's own pass-through stays.
    function logging(handler) {
      if (typeof handler !== 'function') return handler;
      return function (value) {
        try {
          return handler(value);
        } catch (error) {
          if (typeof console !== 'undefined' && console && typeof console.log === 'function') {
            console.log(error);
          }
          throw error;
        }
      };
    }

    prototype.then = function (onFulfilled, onRejected) {
      return originalThen.call(this, logging(onFulfilled), onRejected);
    };

    prototype['catch'] = function (onRejected) {
      return originalCatch.call(this, logging(onRejected));
    };
  })();
