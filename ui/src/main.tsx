import { createRoot } from 'react-dom/client'
import './style.css'
import { isSetupScreen } from './shell'
import { PanelView } from './views/PanelView'
import { SetupView } from './views/SetupView'

createRoot(document.getElementById('root')!).render(isSetupScreen ? <SetupView /> : <PanelView />)
