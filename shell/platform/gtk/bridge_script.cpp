/*
 * Holds the two scripts injected at document start: the page bridge for commands and events, and
 * the link interception that passes external links to the opener.
 */
#include "platform/gtk/bridge_script.hpp"

namespace vantlock::gtk {

// Installs the bridge once, and only where the command channel exists. invoke posts {command,
// args}, sending undefined args as null, and parses the reply's JSON text; a synchronous throw
// from posting becomes a rejected Promise. listen returns an unlisten that removes only its own
// entry. __deliver parses each payload on its own and calls a copy of the listener list, so an
// unlisten during delivery skips no one. A bad payload or a throwing handler is rethrown later
// through setTimeout while the rest still run. The bridge is frozen and its window property is
// read-only.
std::string_view bridge_script() {
    return R"js((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.vantlock;
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__VANTLOCK_BRIDGE__')) {
    return;
  }
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();

  // The reply is the value's JSON text: parsed here, objects keep their key order, which the reply's
  // own value conversion does not.
  function invoke(command, args) {
    try {
      return Promise.resolve(post({ command: String(command), args: args === undefined ? null : args }))
        .then(function (text) { return JSON.parse(text); });
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') {
      throw new TypeError('listen: the handler must be a function');
    }
    var name = String(event);
    var entry = { handler: handler };
    if (!listeners.has(name)) {
      listeners.set(name, []);
    }
    listeners.get(name).push(entry);
    return function unlisten() {
      var list = listeners.get(name);
      var at = list ? list.indexOf(entry) : -1;
      if (at >= 0) {
        list.splice(at, 1);
      }
    };
  }

  function report(error) {
    setTimeout(function () { throw error; }, 0);
  }

  // Each item is [event name, payload as JSON text]; parsing here keeps the payload out of the code.
  function deliver(batch) {
    for (var i = 0; i < batch.length; i++) {
      var payload;
      try {
        payload = JSON.parse(batch[i][1]);
      } catch (error) {
        report(error);
        continue;
      }
      var list = (listeners.get(batch[i][0]) || []).slice();
      for (var j = 0; j < list.length; j++) {
        try {
          list[j].handler(payload);
        } catch (error) {
          report(error);
        }
      }
    }
  }

  var bridge = { invoke: invoke, listen: listen };
  Object.defineProperty(bridge, '__deliver', { value: deliver });
  Object.defineProperty(window, '__VANTLOCK_BRIDGE__', { value: Object.freeze(bridge) });
})();
)js";
}

// Acts only on primary clicks the page has not already handled, made without Alt or Meta, on links
// that either target _blank or are clicked with Ctrl or Shift. The href is resolved against the
// document base. Only http, https, mailto and tel addresses are posted, after preventDefault stops
// the view's own navigation; addresses that fail to parse are left alone.
std::string_view link_interception_script() {
    return R"js((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.vantlock_open;
  if (!channel) {
    return;
  }
  var external = /^(https?|mailto|tel):$/;
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) {
      return;
    }
    var link = event.target instanceof Element ? event.target.closest('a[href], area[href]') : null;
    if (!link || typeof link.href !== 'string') {
      return;
    }
    var blank = (link.getAttribute('target') || '').toLowerCase() === '_blank';
    if (!blank && !event.ctrlKey && !event.shiftKey) {
      return;
    }
    var address;
    try {
      address = new URL(link.href, document.baseURI);
    } catch (error) {
      return;
    }
    if (!external.test(address.protocol)) {
      return;
    }
    event.preventDefault();
    channel.postMessage(address.href);
  });
})();
)js";
}

} // namespace vantlock::gtk
