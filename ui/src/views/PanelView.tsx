import { appConfig } from '../appConfig'

// The panel's view is drawn in full once its data and look are built; until then it names the app.
export function PanelView() {
  return (
    <main className="panel-view">
      <h1>{appConfig.productName}</h1>
    </main>
  )
}
