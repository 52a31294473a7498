export { type Figure, type FigureCredit, type Tone, figures, findFigure } from './table'
export { pickFigure, readLastFigure, rememberFigure, usePanelFigure } from './choice'
export { type Step, bloomStep, easeOutQuart, rayStep, ringStep, stepProgress } from './timing'
export {
  DOT_PITCH, FIGURE_FRAME, FRAME_GAP, HEAD_TRACKING, MAX_PIXEL_RATIO, SMOKE_TONES, STILL_TIME, SmokeField,
  type FieldFrames, type SmokeOptions, type SmokeUpdate,
} from './smoke'
export { SmokeFieldLayer, type SmokeFieldLayerProps } from './SmokeFieldLayer'
export { FigureCaption, type FigureCaptionProps, figureNumeral } from './FigureCaption'
