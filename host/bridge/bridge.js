// The page's way to the native side, placed in the top frame of the app's own page before any of the
// page's scripts run. Calls carry the window's token, which only this closure knows, so a frame the
// bridge was not placed in cannot pass its calls off as the page's.
(function (token) {
  'use strict'
  const channel = window.webkit.messageHandlers.panel
  const post = channel.postMessage.bind(channel)
  const listeners = new Map()

  // A command's failure reaches the page as its plain text, not as an error object.
  function text(error) {
    return error instanceof Error ? error.message : String(error)
  }

  function invoke(name, args) {
    try {
      // The answer comes as JSON text, so that its keys keep the order the native side gave them.
      return post({ token: token, name: String(name), args: args === undefined || args === null ? {} : args })
        .then(function (answer) { return JSON.parse(answer) }, function (error) { throw text(error) })
    } catch (error) {
      return Promise.reject(text(error))
    }
  }

  function listen(name, handler) {
    const key = String(name)
    const entry = { handler: handler }
    if (!listeners.has(key)) listeners.set(key, new Set())
    listeners.get(key).add(entry)
    return Promise.resolve(function unlisten() {
      const set = listeners.get(key)
      if (set) set.delete(entry)
    })
  }

  // The native side passes the payload as JSON text in an argument, never as script.
  function dispatch(name, payloadText) {
    const set = listeners.get(name)
    if (!set) return
    const payload = JSON.parse(payloadText)
    for (const entry of Array.from(set)) {
      try {
        entry.handler({ event: name, payload: payload })
      } catch (error) {
        console.error(error)
      }
    }
  }

  Object.defineProperty(window, '__panel', { value: Object.freeze({ invoke: invoke, listen: listen }) })
  Object.defineProperty(window, '__panelDispatch', { value: dispatch })
})
