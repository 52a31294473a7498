// The smoke field: a dot screen of drifting smoke behind the panel, blooming from the figure's head with
// a halo and rays, drawn by one fragment stage on a WebGL 1 canvas.
import { bloomStep, rayStep, ringStep, stepProgress } from './timing'
import type { Tone } from './table'

type Rgb = readonly [number, number, number]

// Per tone, in the order base, lo, hi, ring, ray.
export const SMOKE_TONES: Record<Tone, readonly [Rgb, Rgb, Rgb, Rgb, Rgb]> = {
  blood: [[8, 7, 7], [77, 5, 10], [199, 18, 26], [229, 56, 59], [184, 18, 27]],
  red: [[154, 14, 23], [108, 9, 16], [14, 6, 6], [236, 229, 216], [30, 6, 8]],
  ink: [[8, 7, 7], [40, 38, 36], [150, 144, 134], [229, 56, 59], [120, 114, 106]],
}

export const DOT_PITCH = 7.5
export const STILL_TIME = 37
export const FIGURE_FRAME = { width: 480, height: 720 } as const
export const MAX_PIXEL_RATIO = 2
export const FRAME_GAP = 1000 / 30 - 2
export const HEAD_TRACKING = 4700

export type SmokeOptions = {
  tone: Tone
  head: readonly [number, number]
  ring: number
  paused: boolean
  intro: boolean
  still: boolean
  /** The figure picture's box on screen, or nothing before it is laid out. */
  figure: () => DOMRect | null | undefined
  /** Told once when the context is lost; the field draws nothing after that. */
  onLost?: () => void
  /** Told of every drawn frame, with the frame's time, after it is drawn. */
  onDrawn?: (t: number) => void
}

/** Follows the frames a smoke field draws, to change other things on screen in the same frames. */
export type FieldFrames = {
  /** A frame was drawn at the page clock's t (milliseconds). */
  drawn(t: number): void
  /** No more frames come: none could be made, the context was lost, or the field was removed. */
  ended(): void
}

export type SmokeUpdate = Partial<Pick<SmokeOptions, 'tone' | 'head' | 'ring' | 'paused' | 'still'>>

export const VERTEX = `attribute vec2 a_pos;
void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }
`

export const FRAGMENT = `precision highp float;
uniform vec2 u_res;
uniform vec2 u_center;
uniform vec2 u_mouse;
uniform float u_time;
uniform float u_dpr;
uniform float u_cell;
uniform float u_bloom;
uniform float u_ringShow;
uniform float u_rayShow;
uniform float u_ring;
uniform float u_touch;
uniform vec3 u_base;
uniform vec3 u_lo;
uniform vec3 u_hi;
uniform vec3 u_ringCol;
uniform vec3 u_rayCol;

const float TAU = 6.28318530718;

float hash(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p = p + dot(p, p + 45.32);
  return fract(p.x * p.y);
}

float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash(i);
  float b = hash(i + vec2(1.0, 0.0));
  float c = hash(i + vec2(0.0, 1.0));
  float d = hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float fbm(vec2 p) {
  float v = 0.0;
  float amp = 0.5;
  for (int i = 0; i < 4; i++) {
    v += amp * noise(p);
    p = p * 2.03 + vec2(17.7, 9.2);
    amp *= 0.5;
  }
  return v;
}

void main() {
  // The page counts from the top left; the drawing buffer from the bottom left.
  vec2 p = vec2(gl_FragCoord.x, u_res.y - gl_FragCoord.y);
  float w = u_res.x;

  const float s = 0.70710678;
  vec2 g = vec2(s * (p.x + p.y), s * (p.y - p.x)) / u_cell;
  vec2 id = floor(g) + 0.5;
  vec2 f = g - id;
  vec2 c = vec2(s * (id.x - id.y), s * (id.x + id.y)) * u_cell;

  vec2 q = c / w;
  float t = u_time;
  vec2 warp = vec2(fbm(q * 1.7 + vec2(0.0, 0.030 * t)), fbm(q * 1.7 + vec2(4.1, -0.024 * t)));
  float n = fbm(q * 2.3 + warp * 1.9 + vec2(0.008 * t, 0.045 * t));
  n = smoothstep(0.22, 0.82, n);

  float d = distance(c, u_center) / w;
  float glow = exp(-3.2 * d * d);
  float below = (c.y - u_center.y) / w;
  float hero = 1.0 - smoothstep(0.30, 0.78, below);
  float v = (n * (0.40 + 0.75 * glow) + 0.16 * exp(-10.0 * d * d)) * mix(0.09, 1.0, hero);

  float m = distance(c, u_mouse) / (10.0 * u_cell);
  v += exp(-m * m) * 0.30 * u_touch;

  float front = 2.6 * u_bloom;
  v = v * (1.0 - smoothstep(front - 0.45, front, d));

  float r = sqrt(clamp(v, 0.0, 1.0)) * 0.5;
  float aa = 0.75 / u_cell;
  float dotMask = r < 0.03 ? 0.0 : 1.0 - smoothstep(r - aa, r + aa, length(f));
  vec3 colour = mix(u_base, mix(u_lo, u_hi, clamp(1.7 * v, 0.0, 1.0)), dotMask);

  vec2 dv = p - u_center;
  float rho = length(dv);
  float a = atan(dv.y, dv.x);
  float lane = 72.0 * a / TAU;
  float off = abs(fract(lane) - 0.5) / 72.0 * TAU * rho;
  float reach = u_ring * (mod(floor(lane), 2.0) > 0.5 ? 5.4 : 3.0) * u_rayShow;
  float ray = (rho >= 1.1 * u_ring && rho <= reach) ? 1.0 - smoothstep(0.35 * u_dpr, 1.0 * u_dpr, off) : 0.0;
  ray = ray * 0.8 * (1.0 - smoothstep(1.5 * u_ring, 4.4 * u_ring, rho)) * mix(0.12, 1.0, hero);
  colour = mix(colour, u_rayCol, ray);

  float sweep = fract((a + TAU / 4.0) / TAU);
  float halo = sweep <= u_ringShow ? 1.0 - smoothstep(0.6 * u_dpr, 1.5 * u_dpr, abs(rho - u_ring)) : 0.0;
  colour = mix(colour, u_ringCol, halo);

  colour += (hash(p + 3.1) - 0.5) * 0.020;
  gl_FragColor = vec4(colour, 1.0);
}
`

const UNIFORMS = [
  'u_res', 'u_center', 'u_mouse', 'u_time', 'u_dpr', 'u_cell', 'u_bloom', 'u_ringShow', 'u_rayShow',
  'u_ring', 'u_touch', 'u_base', 'u_lo', 'u_hi', 'u_ringCol', 'u_rayCol',
] as const
type UniformName = (typeof UNIFORMS)[number]

function toneColours(tone: Tone): number[] {
  return SMOKE_TONES[tone].flatMap((rgb) => rgb.map((v) => v / 255))
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type)
  if (shader === null) return null
  gl.shaderSource(shader, source)
  gl.compileShader(shader)
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    console.error('field: compile failed', gl.getShaderInfoLog(shader))
    gl.deleteShader(shader)
    return null
  }
  return shader
}

export class SmokeField {
  private frame: number | null = null
  private lastDrawn = 0
  private readonly start = performance.now()
  private colours: number[]
  private touch = 0
  private pointerOver = false
  private pointer = { x: -10000, y: -10000 }
  private head = { x: 0, y: 0 }
  private ringPx = 0
  private ratio = 1
  private readonly observer: ResizeObserver
  private lost = false

  private constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly gl: WebGLRenderingContext,
    private readonly program: WebGLProgram,
    private readonly shaders: WebGLShader[],
    private readonly corners: WebGLBuffer,
    private readonly uniforms: Record<UniformName, WebGLUniformLocation | null>,
    private options: SmokeOptions,
  ) {
    this.colours = toneColours(options.tone)
    this.observer = new ResizeObserver(() => {
      this.resize()
      this.wake()
    })
    this.observer.observe(canvas)
    window.addEventListener('pointermove', this.onPointerMove, { passive: true })
    document.documentElement.addEventListener('pointerleave', this.onPointerLeave)
    canvas.addEventListener('webglcontextlost', this.onContextLost)
    this.resize()
    this.wake()
  }

  static create(canvas: HTMLCanvasElement, options: SmokeOptions): SmokeField | null {
    let gl: WebGLRenderingContext | null = null
    try {
      gl = canvas.getContext('webgl', {
        alpha: false,
        antialias: false,
        depth: false,
        stencil: false,
        powerPreference: 'low-power',
      })
    } catch {
      return null
    }
    if (gl === null || gl.isContextLost()) return null

    const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX)
    const fragment = vertex && compile(gl, gl.FRAGMENT_SHADER, FRAGMENT)
    const program = fragment && gl.createProgram()
    if (!vertex || !fragment || !program) {
      release(gl, program, [vertex, fragment], null)
      return null
    }
    gl.attachShader(program, vertex)
    gl.attachShader(program, fragment)
    gl.linkProgram(program)
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      console.error('field: link failed', gl.getProgramInfoLog(program))
      release(gl, program, [vertex, fragment], null)
      return null
    }
    gl.useProgram(program)
    const corners = gl.createBuffer()
    if (corners === null) {
      release(gl, program, [vertex, fragment], null)
      return null
    }
    gl.bindBuffer(gl.ARRAY_BUFFER, corners)
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW)
    const position = gl.getAttribLocation(program, 'a_pos')
    gl.enableVertexAttribArray(position)
    gl.vertexAttribPointer(position, 2, gl.FLOAT, false, 0, 0)
    const uniforms = Object.fromEntries(
      UNIFORMS.map((name) => [name, gl!.getUniformLocation(program, name)]),
    ) as Record<UniformName, WebGLUniformLocation | null>
    return new SmokeField(canvas, gl, program, [vertex, fragment], corners, uniforms, options)
  }

  update(changes: SmokeUpdate): void {
    this.options = { ...this.options, ...changes }
    this.measure()
    this.wake()
  }

  // Every intro makes a new field; the context goes with it, or contexts pile up, each holding its
  // drawing buffer, until the engine starts dropping the oldest.
  destroy(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame)
    this.frame = null
    this.observer.disconnect()
    window.removeEventListener('pointermove', this.onPointerMove)
    document.documentElement.removeEventListener('pointerleave', this.onPointerLeave)
    this.canvas.removeEventListener('webglcontextlost', this.onContextLost)
    this.lost = true
    release(this.gl, this.program, this.shaders, this.corners)
  }

  private wake(): void {
    if (this.frame !== null || this.options.paused || this.lost) return
    this.frame = requestAnimationFrame(this.onFrame)
  }

  private readonly onFrame = (t: number): void => {
    this.frame = null
    if (this.options.paused || this.lost) return
    if (t - this.lastDrawn < FRAME_GAP) {
      this.frame = requestAnimationFrame(this.onFrame)
      return
    }
    this.draw(t)
    this.lastDrawn = t
    this.options.onDrawn?.(t)
    if (!this.options.still) this.frame = requestAnimationFrame(this.onFrame)
  }

  private readonly onPointerMove = (event: PointerEvent): void => {
    const box = this.canvas.getBoundingClientRect()
    this.pointer = { x: event.clientX - box.left, y: event.clientY - box.top }
    this.pointerOver = true
    this.wake()
  }

  private readonly onPointerLeave = (): void => {
    this.pointerOver = false
    this.wake()
  }

  private readonly onContextLost = (): void => {
    if (this.lost) return
    this.lost = true
    if (this.frame !== null) cancelAnimationFrame(this.frame)
    this.frame = null
    this.options.onLost?.()
  }

  private measure(): void {
    const picture = this.options.figure()
    if (!picture || picture.width === 0) return
    const box = this.canvas.getBoundingClientRect()
    const [x, y] = this.options.head
    this.head = {
      x: picture.left - box.left + (x / FIGURE_FRAME.width) * picture.width,
      y: picture.top - box.top + (y / FIGURE_FRAME.height) * picture.height,
    }
    this.ringPx = (this.options.ring / FIGURE_FRAME.width) * picture.width
  }

  private resize(): void {
    this.ratio = Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO)
    const box = this.canvas.getBoundingClientRect()
    const width = Math.max(1, Math.round(box.width * this.ratio))
    const height = Math.max(1, Math.round(box.height * this.ratio))
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width
      this.canvas.height = height
      this.gl.viewport(0, 0, width, height)
    }
    this.measure()
  }

  private draw(t: number): void {
    const { gl, uniforms: u, options } = this
    const elapsed = t - this.start
    const introRuns = options.intro && !options.still
    if (introRuns && elapsed < HEAD_TRACKING) this.measure()

    const target = toneColours(options.tone)
    if (options.still) {
      this.colours = target
      this.touch = 0
    } else {
      this.colours = this.colours.map((value, i) => value + (target[i] - value) * 0.06)
      this.touch += ((this.pointerOver ? 1 : 0) - this.touch) * 0.12
    }
    const progress = (step: typeof bloomStep) => (introRuns ? stepProgress(step, elapsed) : 1)
    const time = (options.still ? STILL_TIME : t / 1000) % 3600
    const k = this.ratio

    gl.uniform2f(u.u_res, this.canvas.width, this.canvas.height)
    gl.uniform2f(u.u_center, this.head.x * k, this.head.y * k)
    gl.uniform2f(u.u_mouse, this.pointer.x * k, this.pointer.y * k)
    gl.uniform1f(u.u_time, time)
    gl.uniform1f(u.u_dpr, k)
    gl.uniform1f(u.u_cell, DOT_PITCH * k)
    gl.uniform1f(u.u_bloom, progress(bloomStep))
    gl.uniform1f(u.u_ringShow, progress(ringStep))
    gl.uniform1f(u.u_rayShow, progress(rayStep))
    gl.uniform1f(u.u_ring, this.ringPx * k)
    gl.uniform1f(u.u_touch, this.touch)
    const c = this.colours
    gl.uniform3f(u.u_base, c[0], c[1], c[2])
    gl.uniform3f(u.u_lo, c[3], c[4], c[5])
    gl.uniform3f(u.u_hi, c[6], c[7], c[8])
    gl.uniform3f(u.u_ringCol, c[9], c[10], c[11])
    gl.uniform3f(u.u_rayCol, c[12], c[13], c[14])
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4)
  }
}

function release(
  gl: WebGLRenderingContext,
  program: WebGLProgram | null,
  shaders: (WebGLShader | null)[],
  corners: WebGLBuffer | null,
): void {
  if (!gl.isContextLost()) {
    if (corners) gl.deleteBuffer(corners)
    for (const shader of shaders) if (shader) gl.deleteShader(shader)
    if (program) gl.deleteProgram(program)
  }
  gl.getExtension('WEBGL_lose_context')?.loseContext()
}
