-- wrk: every request is a report of its own (model from the thread, version counting up),
-- so a count of distinct stored reports shows whether any was stored twice.
local threads = 0
function setup(thread)
  thread:set("thread_id", threads)
  threads = threads + 1
end

local sent = 0
function request()
  sent = sent + 1
  return wrk.format("GET", "/corvell/put_succ_count.asp?u_os=XP&u_model=QD-" .. thread_id .. "&u_ver=" .. sent)
end
