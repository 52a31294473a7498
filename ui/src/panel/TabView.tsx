import { appConfig } from '../appConfig'
import { Emblem } from '../drawings'

// The narrow tab the dock shows beside a launcher that leaves no room for the panel.
export function TabView() {
  return (
    <main className="tab" aria-label={appConfig.productName}>
      <Emblem className="tab-vashmorrow" />
      <span className="tab-name" aria-hidden="true">
        {appConfig.productName}
      </span>
    </main>
  )
}
