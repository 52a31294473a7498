// The page side of native events: the bridge keeps the handlers, this file only hands them over.
export function listen(
  name: string,
  handler: (event: { payload: unknown }) => void,
): Promise<() => void> {
  const b = window.__panel
  if (b === undefined) return Promise.reject(new Error('not running inside the app'))
  return b.listen(name, handler)
}
