import { createRoot } from 'react-dom/client'
import './style.css'
import { isSetupScreen } from './shell'
import { PanelRoot } from './panel/PanelRoot'
import { SetupPage } from './views/SetupView'

createRoot(document.getElementById('root')!).render(isSetupScreen ? <SetupPage /> : <PanelRoot />)
