import { flushSync } from 'react-dom'
import { createRoot } from 'react-dom/client'
import './style.css'
import { isSetupScreen } from './shell'
import { PanelRoot } from './panel/PanelRoot'
import { SetupPage } from './views/SetupView'

// The first frame is drawn while the script runs, before the document's load ends: a render left to the
// scheduler lands after the load, and the web view then holds its first paint back for hundreds of
// milliseconds with the page already there.
const root = createRoot(document.getElementById('root')!)
flushSync(() => root.render(isSetupScreen ? <SetupPage /> : <PanelRoot />))
