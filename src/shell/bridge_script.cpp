/*
 * Produces the page-side half of the bridge by filling a JavaScript template. In the page, invoke
 * posts a JSON text and turns the {"ok","value"} answer into a resolved or rejected promise, and
 * listen registers a handler under the id the shell returns. A pump keeps one call open: each
 * answer delivers its events and opens the next call, and a failed post is retried after a second.
 * The script does nothing where the message handler is absent or the object is already defined.
 */
#include "shell/bridge_script.hpp"

#include "base/codec/json_text.hpp"
#include "platform/desktop.hpp"

namespace kevrano::shell {

namespace {

// Placeholders: @KEY@, @HANDLER@ and @DESKTOP@, JSON strings; @BANK@, true or false.
constexpr std::string_view kTemplate = R"JS((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[@HANDLER@];
  if (!handler || Object.prototype.hasOwnProperty.call(window, '__KEVRANO__')) return;
  const post = handler.postMessage.bind(handler);
  const key = @KEY@;
  const listeners = new Map();

  function invoke(cmd, args, options) {
    let message;
    try {
      message = JSON.stringify({ key, cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    } catch (error) {
      return Promise.reject(`invalid args for command ${cmd}: ${error}`);
    }
    return post(message).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  }

  async function listen(event, handlerFn) {
    if (typeof handlerFn !== 'function') throw 'listen needs a handler function';
    const id = await invoke('plugin:event|listen', { event });
    listeners.set(id, { event, handler: handlerFn });
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      listeners.delete(id);
      invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  }

  function deliver(event, payload) {
    for (const entry of [...listeners.values()]) {
      if (entry.event !== event) continue;
      try {
        entry.handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  // A refused pump means this page has been replaced: it stops asking.
  function pump() {
    post(JSON.stringify({ key, pump: true })).then(
      (text) => {
        const answer = JSON.parse(text);
        if (!answer.ok) return;
        for (const [event, payload] of answer.value) deliver(event, payload);
        pump();
      },
      () => setTimeout(pump, 1000),
    );
  }

  Object.defineProperty(window, '__KEVRANO__', { value: Object.freeze({ invoke, listen, bankExpected: @BANK@, desktop: @DESKTOP@ }), enumerable: true });
  pump();
})();
)JS";

// The result includes its quotes and escapes, so it can stand in the script as a complete string
// literal.
std::string json_string(std::string_view text) {
    std::string out;
    base::codec::write_json_string(out, text);
    return out;
}

// The search resumes behind the inserted value, so a value containing its own placeholder cannot
// cause an endless loop.
void replace(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view invoke_key, bool bank_expected) {
    std::string script(kTemplate);
    // This one goes in bare and becomes a JavaScript boolean; quoted, "false" would be a non-empty
    // string and count as true. The others need json_string, as the template has no quotes around
    // their placeholders.
    replace(script, "@BANK@", bank_expected ? "true" : "false");
    replace(script, "@HANDLER@", json_string(kMessageHandlerName));
    // Later replacements also scan text inserted earlier, so a value must not contain a
    // placeholder that is still to be filled. The bridge's hex keys have no "@" and meet this.
    replace(script, "@KEY@", json_string(invoke_key));
    replace(script, "@DESKTOP@", json_string(platform::desktop_name(platform::kThisDesktop)));
    return script;
}

}  // namespace kevrano::shell
