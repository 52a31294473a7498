import { appConfig } from '../appConfig'

// The setup screens come with the setup flow's page; until then the window names what it is for.
export function SetupView() {
  return (
    <main className="setup-view">
      <h1>{appConfig.productName} setup</h1>
    </main>
  )
}
