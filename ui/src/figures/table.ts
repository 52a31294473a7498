// The eight figures the panel can open with. Their order numbers the caption; their pictures are made
// by tools/gen_figures.py, which puts each head on the point given here.
import conquerorSrc from '../../../resources/figures/conqueror.webp'
import heirSrc from '../../../resources/figures/heir.webp'
import mournerSrc from '../../../resources/figures/mourner.webp'
import perseusSrc from '../../../resources/figures/perseus.webp'
import roseSrc from '../../../resources/figures/rose.webp'
import rulerSrc from '../../../resources/figures/ruler.webp'
import vigilSrc from '../../../resources/figures/vigil.webp'
import wrathSrc from '../../../resources/figures/wrath.webp'

export type Tone = 'blood' | 'red' | 'ink'

export type FigureCredit = {
  line: string
  note: string
  kind: string
  from: string
  code: string
}

export type Figure = {
  id: string
  word: string
  wordSize: number
  wordLift: number
  tone: Tone
  /** Centre of the head in the 480 by 720 design frame. */
  head: readonly [number, number]
  /** The halo's radius in the same frame. */
  ring: number
  favourite: boolean
  src: string
  alt: string
  credit: FigureCredit
}

// The pictures are renders made here, so the credits say so and name nobody else's work.
function generated(number: number, line: string): FigureCredit {
  return {
    line: `Generated: ${line}`,
    note: 'Generated image',
    kind: 'Render',
    from: 'Figure generator',
    code: `GEN ${String(number).padStart(2, '0')}`,
  }
}

export const figures: readonly Figure[] = [
  {
    id: 'rose', word: 'Rose', wordSize: 104, wordLift: 20, tone: 'ink', head: [331, 242], ring: 94,
    favourite: true, src: roseSrc,
    alt: 'A marble bust of a young woman with curled hair, her head turned aside, a red rose held at her shoulder.',
    credit: generated(1, 'marble maiden with a rose'),
  },
  {
    id: 'mourner', word: 'Mourner', wordSize: 66, wordLift: 0, tone: 'red', head: [240, 245], ring: 165,
    favourite: true, src: mournerSrc,
    alt: 'An alabaster mourner, the face lowered in the shadow of a deep hood, the robe falling in long folds.',
    credit: generated(2, 'hooded mourner in alabaster'),
  },
  {
    id: 'heir', word: 'Heir', wordSize: 108, wordLift: 30, tone: 'red', head: [240, 226], ring: 122,
    favourite: true, src: heirSrc,
    alt: 'A bronze bust of a curly-haired youth wearing a thin gilt circlet, a cloak over one shoulder.',
    credit: generated(3, 'bronze heir with a circlet'),
  },
  {
    id: 'conqueror', word: 'Conqueror', wordSize: 54, wordLift: 30, tone: 'blood', head: [240, 232],
    ring: 118, favourite: true, src: conquerorSrc,
    alt: 'A bronze warrior in a steel helmet with cheek guards and a red crest, armoured shoulders and a red sash.',
    credit: generated(4, 'helmeted conqueror in steel and bronze'),
  },
  {
    id: 'wrath', word: 'Wrath', wordSize: 92, wordLift: 0, tone: 'blood', head: [204, 172], ring: 64,
    favourite: false, src: wrathSrc,
    alt: 'A hunched basalt figure with curved horns, an open mouth and eyes glowing like embers.',
    credit: generated(5, 'horned figure of wrath in basalt'),
  },
  {
    id: 'ruler', word: 'Ruler', wordSize: 96, wordLift: 24, tone: 'ink', head: [215, 215], ring: 124,
    favourite: false, src: rulerSrc,
    alt: 'A bearded marble king wearing a pointed gilt crown, a golden sceptre resting against his shoulder.',
    credit: generated(6, 'crowned ruler in marble and gold'),
  },
  {
    id: 'vigil', word: 'Vigil', wordSize: 92, wordLift: 30, tone: 'ink', head: [252, 190], ring: 118,
    favourite: false, src: vigilSrc,
    alt: 'A veiled marble woman lit from below by the small flame of the candle she holds.',
    credit: generated(7, 'veiled watcher with a candle'),
  },
  {
    id: 'perseus', word: 'Perseus', wordSize: 68, wordLift: 0, tone: 'blood', head: [112, 215],
    ring: 100, favourite: false, src: perseusSrc,
    alt: 'A marble youth in a winged helmet, a drawn sword raised across the frame.',
    credit: generated(8, 'winged hero with a sword'),
  },
]

export function findFigure(id: string | null | undefined): Figure | undefined {
  return figures.find((figure) => figure.id === id)
}
