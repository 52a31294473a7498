// What the benchmarks read of processes in /proc: a process tree and the CPU time it has used.
import fs from 'node:fs'

export const TICKS_PER_SECOND = 100

// The process and every process below it, as /proc shows them now.
export function tree(root) {
  const parents = new Map()
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8')
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]))
    } catch {}
  }
  const all = [root]
  for (let i = 0; i < all.length; i++) for (const [pid, ppid] of parents) if (ppid === all[i]) all.push(pid)
  return all
}

// User and system clock ticks used so far by the processes; one that has gone counts nothing.
export function cpuTicks(pids) {
  let sum = 0
  for (const pid of pids) {
    try {
      const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')
      sum += Number(fields[11]) + Number(fields[12])
    } catch {}
  }
  return sum
}

// What the processes' threads have used so far, to measure a span by two of these (`cpuSecondsBetween`).
// The scheduler's count of each live thread is exact to the nanosecond, where the clock ticks of
// /proc/<pid>/stat are samples 10 ms apart: a process that wakes for a fraction of a millisecond a few
// times a second is measured only by the former. A thread that ends during a span is known after it only
// by the ticks its process kept of it.
export function cpuSnapshot(pids) {
  const threads = new Map()
  const ended = new Map() // ticks of the process's threads that have ended, by pid
  const names = new Map()
  const fieldsOf = (text) => text.slice(text.lastIndexOf(')') + 2).split(' ')
  const ticksOf = (fields) => Number(fields[11]) + Number(fields[12])
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
      names.set(pid, stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')))
      let rest = ticksOf(fieldsOf(stat))
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        try {
          const task = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8')
          const ticks = ticksOf(fieldsOf(task))
          const ns = Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0])
          threads.set(tid, { pid, thread: task.slice(task.indexOf('(') + 1, task.lastIndexOf(')')), ns, ticks })
          rest -= ticks
        } catch {}
      }
      ended.set(pid, rest)
    } catch {}
  }
  return { threads, ended, names }
}

// The CPU time used between two snapshots, in seconds, by process name.
export function cpuSecondsBetween(before, after) {
  const byName = {}
  const add = (pid, seconds) => {
    const name = after.names.get(pid) ?? before.names.get(pid)
    byName[name] = (byName[name] ?? 0) + seconds
  }
  for (const [tid, t] of after.threads) add(t.pid, (t.ns - (before.threads.get(tid)?.ns ?? 0)) / 1e9)
  // Threads gone since the first snapshot: what their process counts of ended threads grew by, less what
  // they had used by then.
  const gone = new Map()
  for (const [tid, t] of before.threads) if (!after.threads.has(tid)) gone.set(t.pid, (gone.get(t.pid) ?? 0) + t.ticks)
  for (const [pid, ticks] of gone) {
    if (!after.ended.has(pid)) continue
    const grew = after.ended.get(pid) - (before.ended.get(pid) ?? 0) - ticks
    add(pid, Math.max(0, grew) / TICKS_PER_SECOND)
  }
  return byName
}

// The CPU time one named thread of the processes (the program's dock thread, say) used between two
// snapshots, in seconds.
export function threadSecondsBetween(before, after, thread) {
  let sum = 0
  for (const [tid, t] of after.threads) if (t.thread === thread) sum += (t.ns - (before.threads.get(tid)?.ns ?? 0)) / 1e9
  return sum
}

// The task folders of one named thread of the processes.
function threadFolders(pids, thread) {
  const folders = []
  for (const pid of pids) {
    let tids = []
    try {
      tids = fs.readdirSync(`/proc/${pid}/task`)
    } catch {
      continue
    }
    for (const tid of tids) {
      try {
        if (fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() === thread) folders.push(`/proc/${pid}/task/${tid}`)
      } catch {}
    }
  }
  return folders
}

// How often a named thread of the processes went to sleep and was woken again so far (its voluntary
// context switches): each is one wait for the X server, a timer or an event.
export function threadWakeups(pids, thread) {
  let sum = 0
  for (const folder of threadFolders(pids, thread)) {
    try {
      sum += Number(/^voluntary_ctxt_switches:\s*(\d+)/m.exec(fs.readFileSync(`${folder}/status`, 'utf8'))?.[1] ?? 0)
    } catch {}
  }
  return sum
}
