// The page carries the app configuration it ships with; it reads only the name and the version.
import config from '../../resources/app.conf.json'

export const appConfig: { productName: string; version: string } = config
