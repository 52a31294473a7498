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

// The ticks per process name (the program, its web process, its network process).
export function cpuTicksByName(pids) {
  const byName = {}
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      byName[name] = (byName[name] ?? 0) + Number(fields[11]) + Number(fields[12])
    } catch {}
  }
  return byName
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

// The ticks of one named thread of the processes (the program's dock thread, say), summed.
export function threadTicks(pids, thread) {
  let sum = 0
  for (const folder of threadFolders(pids, thread)) {
    try {
      const stat = fs.readFileSync(`${folder}/stat`, 'utf8')
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      sum += Number(fields[11]) + Number(fields[12])
    } catch {}
  }
  return sum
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
