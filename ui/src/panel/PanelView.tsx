import { type CSSProperties, type ReactNode, type RefObject, useEffect, useRef, useState } from 'react'
import { appConfig } from '../appConfig'
import { ArrowIcon, StarIcon } from '../drawings'
import { type Figure, FigureCaption, SmokeFieldLayer, figures } from '../figures'
import type { ModsReport } from '../native'
import { useCountUp } from './countUp'
import type { OpenKind, PanelData, PanelStatus } from './data'
import { FieldPacedLoops } from './loops'
import { ModsSheet } from './ModsSheet'
import {
  COUNT_DELAY_MS,
  modsVerdict,
  panelNotices,
  panelTone,
  sigilOf,
  twoDigits,
  updateLabel,
} from './verdict'

export type PanelViewProps = {
  data: PanelData
  figure: Figure
  intro: boolean
  paused: boolean
  onOpen: (kind: OpenKind) => void
  onVerify: () => Promise<void>
}

const FOLDED_ROWS = 4

export function reducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches
}

type Vars = CSSProperties & Record<`--${string}`, string | number>

export function PanelView({ data, figure, intro, paused, onOpen, onVerify }: PanelViewProps) {
  // The intro is decided when the view is made; reduced motion is asked again at every render.
  const [madeForIntro] = useState(intro)
  const still = reducedMotion()
  const plays = madeForIntro && !still
  const [sheet, setSheet] = useState<{ open: boolean; busy: boolean }>({ open: false, busy: false })
  const picture = useRef<HTMLImageElement>(null)
  const panel = useRef<HTMLElement>(null)
  const [loops] = useState(() => new FieldPacedLoops(() => panel.current))
  useEffect(() => {
    if (paused) loops.interrupt()
  }, [loops, paused])
  const tone = panelTone(data.status, figure.tone)

  const verify = () => {
    setSheet({ open: true, busy: true })
    onVerify().finally(() => setSheet((s) => ({ ...s, busy: false })))
  }

  return (
    <main
      ref={panel}
      className="panel"
      data-tone={tone}
      data-intro={plays ? 'play' : 'skip'}
      data-paused={paused ? '' : undefined}
      style={{ '--k': plays ? 1 : 0 } as Vars}
    >
      <SmokeFieldLayer
        tone={tone}
        head={figure.head}
        ring={figure.ring}
        paused={paused}
        intro={plays}
        still={still}
        figure={picture}
        frames={loops}
      />
      <div className="seam" aria-hidden="true" />
      <Band />
      <HeroHeader figure={figure} picture={picture} />
      <div className="scroll">
        <Notices data={data} onOpen={onOpen} />
        <ServerSection status={data.status} countDelay={plays ? COUNT_DELAY_MS : 0} />
        <PlayersSection status={data.status} players={data.players} />
        <ModsSection report={data.mods} onVerify={verify} />
        <NewsSection news={data.news} />
      </div>
      <nav className="shortcuts" aria-label="Shortcuts" data-count={data.hasMap ? 3 : 2}>
        <Shortcut label="Mods folder" onClick={() => onOpen('mods')} />
        {data.hasMap && <Shortcut label="Server map" onClick={() => onOpen('map')} />}
        <Shortcut label="Setup" onClick={() => onOpen('setup')} />
      </nav>
      <Footer data={data} />
      <FigureCaption figure={figure} index={figures.indexOf(figure)} count={figures.length} />
      {sheet.open && (
        <ModsSheet
          report={data.mods}
          busy={sheet.busy}
          onClose={() => setSheet((s) => ({ ...s, open: false }))}
          onOpenFolder={() => onOpen('mods')}
        />
      )}
    </main>
  )
}

function Band() {
  const taglines = [`${appConfig.productName} server`, `Long live the ${appConfig.productName}`]
  const half = [0, 1, 2].flatMap((round) =>
    taglines.map((text, i) => (
      <span className="band-item" key={`${round}-${i}`}>
        <StarIcon className="band-star" />
        {text}
      </span>
    )),
  )
  return (
    <div className="band" aria-hidden="true">
      <div className="band-run">
        <div className="band-half">{half}</div>
        <div className="band-half">{half}</div>
      </div>
    </div>
  )
}

function HeroHeader({ figure, picture }: { figure: Figure; picture: RefObject<HTMLImageElement | null> }) {
  const name = appConfig.productName
  return (
    <header className="hero">
      <div className="hero-art">
        <div
          className="back-title"
          data-word={figure.word}
          style={{ '--word-size': `${figure.wordSize}px`, '--word-lift': `${figure.wordLift}px` } as Vars}
          aria-hidden="true"
        >
          {figure.word}
        </div>
        <img
          ref={picture}
          className="figure"
          src={figure.src}
          alt={figure.alt}
          width={330}
          height={495}
          draggable={false}
        />
        <StarIcon className="flank flank-left" />
        <StarIcon className="flank flank-right" />
      </div>
      <h1 className="wordmark" aria-label={name}>
        {Array.from(name).map((letter, i) => (
          <span key={i} aria-hidden="true" style={{ '--i': i } as Vars}>
            {letter}
          </span>
        ))}
      </h1>
      <p className="tagline">
        <StarIcon className="tagline-star" />
        Server
        <StarIcon className="tagline-star" />
      </p>
    </header>
  )
}

function Notices({ data, onOpen }: { data: PanelData; onOpen: (kind: OpenKind) => void }) {
  const notices = panelNotices(data)
  if (notices.length === 0) return null
  return (
    <div className="notices">
      {notices.map((notice) => (
        <div className="notice" data-tone={notice.tone} role={notice.alert ? 'alert' : undefined} key={notice.key}>
          <p className="notice-text">
            <strong className="notice-title">{notice.title}</strong>
            <span>{notice.text}</span>
          </p>
          {notice.button && (
            <button type="button" className="health-verify" onClick={() => onOpen('setup')}>
              {notice.button}
            </button>
          )}
        </div>
      ))}
    </div>
  )
}

function PanelSection({ title, n, aside, children }: { title: string; n: number; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="sec" aria-label={title} style={{ '--n': n } as Vars}>
      <div className="sec-head">
        <StarIcon className="sec-star" />
        <h2>{title}</h2>
        <span className="sec-rule" aria-hidden="true" />
        {aside !== undefined && <span className="sec-aside">{aside}</span>}
      </div>
      {children}
    </section>
  )
}

const statusLabels = { online: 'Online', offline: 'Offline', checking: 'Checking', unset: 'Not set' }
const captions = {
  offline: 'no answer from the server',
  checking: 'asking the server',
  unset: 'no server address on this PC',
}

function ServerSection({ status, countDelay }: { status: PanelStatus; countDelay: number }) {
  const online = status.state === 'online'
  const players = online ? status.players : 0
  const counted = useCountUp(players, countDelay)
  const caption = online ? (players === 1 ? 'player online' : 'players online') : captions[status.state]
  const badge = (
    <span className="status" data-state={status.state}>
      <span className="status-dot" aria-hidden="true" />
      {statusLabels[status.state]}
    </span>
  )
  return (
    <PanelSection title="Server" n={0} aside={badge}>
      <div className="server-main">
        <div className="count-block">
          {online ? (
            <p className="count" aria-label={`${players} ${caption}`}>
              {twoDigits(counted)}
            </p>
          ) : (
            <p className="count" data-hollow="">
              {status.state === 'offline' ? 'Off' : '00'}
            </p>
          )}
          <p className="count-caption" aria-hidden={online ? 'true' : undefined}>
            {caption}
          </p>
        </div>
        <dl className="facts">
          <div>
            <dt>Version</dt>
            <dd>{online ? status.version : '--'}</dd>
          </div>
          <div>
            <dt>Ping</dt>
            <dd>{online ? `${status.pingMs} ms` : '--'}</dd>
          </div>
        </dl>
      </div>
    </PanelSection>
  )
}

const emptyWho = {
  offline: 'The server did not answer.',
  checking: 'Asking the server.',
  unset: 'No server address on this PC yet.',
}

function PlayersSection({ status, players }: { status: PanelStatus; players: { name: string }[] }) {
  const online = status.state === 'online'
  const unnamed = online ? status.players - players.length : 0
  let body: ReactNode
  if (players.length === 0) {
    const line = online
      ? status.players === 0
        ? 'Nobody is on right now.'
        : 'The server does not say who is on.'
      : emptyWho[status.state]
    body = <p className="empty">{line}</p>
  } else {
    body = (
      <ul className="who">
        {players.map((player, i) => (
          <li className="chip" key={i}>
            <span className="sigil" aria-hidden="true">
              {sigilOf(player.name)}
            </span>
            <span className="chip-name">{player.name}</span>
          </li>
        ))}
        {unnamed > 0 && <li className="chip chip-more">and {unnamed} more</li>}
      </ul>
    )
  }
  return (
    <PanelSection title="Online now" n={1} aside={online ? twoDigits(status.players) : '--'}>
      {body}
    </PanelSection>
  )
}

function ModsSection({ report, onVerify }: { report: ModsReport | null; onVerify: () => void }) {
  const [unfolded, setUnfolded] = useState(false)
  const listed = report === null ? [] : report.mods.filter((mod) => !mod.disabled)
  const verdict = modsVerdict(report)
  const rows = unfolded ? listed : listed.slice(0, FOLDED_ROWS)
  return (
    <PanelSection title="Mods" n={2} aside={report === null ? '--' : twoDigits(listed.length)}>
      <div className="health" data-tone={verdict.tone}>
        <span className="health-dot" aria-hidden="true" />
        <p className="health-text" role="status">
          {verdict.text}
        </p>
        <button type="button" className="health-verify" onClick={onVerify}>
          Verify
        </button>
      </div>
      {listed.length > 0 && (
        <ol className="mods" id="mods-list">
          {rows.map((mod, i) => (
            <li key={i}>
              <span className="mods-no">{twoDigits(i + 1)}</span>
              <span className="mods-name">{mod.name}</span>
              {mod.ours && (
                <span className="mods-ours" title="Part of the server's pack">
                  ours
                </span>
              )}
              <span className="mods-leader" aria-hidden="true" />
              <span className="mods-version">{mod.version}</span>
            </li>
          ))}
        </ol>
      )}
      {listed.length > FOLDED_ROWS && (
        <button
          type="button"
          className="more"
          aria-expanded={unfolded}
          aria-controls="mods-list"
          onClick={() => setUnfolded((u) => !u)}
        >
          {unfolded ? 'Show less' : `Show all ${listed.length}`}
        </button>
      )}
    </PanelSection>
  )
}

function NewsSection({ news }: { news: PanelData['news'] }) {
  return (
    <PanelSection title="News" n={3}>
      {news.length === 0 ? (
        <p className="empty">Nothing new.</p>
      ) : (
        <div className="news">
          {news.map((item, i) => (
            <article key={i}>
              <time>{item.date}</time>
              <h3>{item.title}</h3>
              <p>{item.body}</p>
            </article>
          ))}
        </div>
      )}
    </PanelSection>
  )
}

function Shortcut({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="shortcut" onClick={onClick}>
      <span>{label}</span>
      <ArrowIcon className="shortcut-arrow" />
    </button>
  )
}

function Footer({ data }: { data: PanelData }) {
  const label = updateLabel(data.update)
  return (
    <footer className="foot">
      <p>Not an official Minecraft product. Not approved by or associated with Mojang or Microsoft.</p>
      <p className="foot-state">
        {data.sample && <span className="foot-sample">Sample data</span>}
        <span>v{data.appVersion}</span>
        {label !== undefined && (
          <span title={data.update === 'ready' ? 'Installs once the game is closed' : undefined}>{label}</span>
        )}
      </p>
    </footer>
  )
}
