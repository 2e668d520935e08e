// The staff's list page: today's calls and the open orders, kept up to date
// over a WebSocket that comes back by itself after a sleep or a change of
// network; an order is confirmed or refused here as at the desk, and a call
// taken ("我来处理"), with a quick reply if wanted.
'use strict';
(function () {
  var orders = [];
  var calls = [];
  var ws = null;
  var delay = 1000;              // the next reconnection's delay, growing
  var maxDelay = 30000;
  var retryTimer = null;
  var pingTimer = null;
  var pongTimer = null;
  var audio = null;
  var busy = {};                 // orders being settled from this phone
  var busyCalls = {};            // calls being taken from this phone
  var replies = [];              // the desk's quick replies
  var me = '';                   // who is signed in

  function $(id) { return document.getElementById(id); }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function setStatus(text, ok) {
    var s = $('status');
    s.textContent = text;
    s.className = 'status ' + (ok ? 'ok' : 'bad');
  }

  var noticeTimer = null;
  function notice(text) {
    var n = $('notice');
    n.textContent = text;
    n.hidden = !text;
    clearTimeout(noticeTimer);
    if (text) noticeTimer = setTimeout(function () { n.hidden = true; }, 6000);
  }

  // "2024-03-15 14:30:05": today's rows show the time only.
  function shortTime(t) {
    return (t && t.length >= 19) ? t.slice(11, 16) : (t || '');
  }

  function renderOrders(freshId) {
    var list = $('orders');
    list.textContent = '';
    orders.forEach(function (o) {
      var li = el('li', o.id === freshId ? 'fresh' : '');
      var l1 = el('div', 'line1');
      l1.appendChild(el('span', 'machine', o.machine || '（未知机号）'));
      l1.appendChild(el('span', 'time', shortTime(o.time)));
      li.appendChild(l1);
      var goods = el('div', 'goods', (o.goods || '（商品已删除）') + ' × ' + o.count + (o.unit || ''));
      li.appendChild(goods);
      li.appendChild(el('div', 'amount', '金额：' + o.amount + ' 元'));
      if (o.remark) li.appendChild(el('div', 'remark', '备注：' + o.remark));
      var actions = el('div', 'actions');
      var yes = el('button', 'confirm', '确认');
      var no = el('button', 'refuse', '拒绝');
      var gone = el('button', 'soldout', '售罄');
      yes.type = no.type = gone.type = 'button';
      yes.disabled = no.disabled = gone.disabled = !!busy[o.id];
      yes.addEventListener('click', function () { settle(o, 'confirm'); });
      no.addEventListener('click', function () { settle(o, 'refuse'); });
      gone.addEventListener('click', function () { soldOut(o); });
      actions.appendChild(yes);
      actions.appendChild(no);
      actions.appendChild(gone);
      li.appendChild(actions);
      list.appendChild(li);
    });
    $('noOrders').hidden = orders.length > 0;
    $('orderCount').textContent = orders.length ? '（' + orders.length + '）' : '';
  }

  function renderCalls(freshId) {
    var list = $('calls');
    list.textContent = '';
    var open = 0;
    calls.forEach(function (c) {
      if (c.open) open++;
      var li = el('li', (c.open ? 'open' : 'taken') + (c.id === freshId ? ' fresh' : ''));
      var l1 = el('div', 'line1');
      l1.appendChild(el('span', 'machine', c.machine || '（未知机号）'));
      l1.appendChild(el('span', 'kind', c.kind));
      l1.appendChild(el('span', 'time', shortTime(c.time)));
      li.appendChild(l1);
      if (c.open) {
        var actions = el('div', 'actions calltake');
        var take = el('button', 'take', '我来处理');
        take.type = 'button';
        take.disabled = !!busyCalls[c.id];
        take.addEventListener('click', function () { takeCall(c, ''); });
        actions.appendChild(take);
        li.appendChild(actions);
        var quick = el('div', 'replies');
        replies.forEach(function (r) {
          var b = el('button', 'reply', r);
          b.type = 'button';
          b.disabled = !!busyCalls[c.id];
          b.addEventListener('click', function () { takeCall(c, r); });
          quick.appendChild(b);
        });
        var own = el('button', 'reply own', '其他…');
        own.type = 'button';
        own.disabled = !!busyCalls[c.id];
        own.addEventListener('click', function () {
          var text = window.prompt('回复顾客（最多30个字）：', '');
          if (text && text.trim()) takeCall(c, text.trim());
        });
        quick.appendChild(own);
        li.appendChild(quick);
      } else {
        var who = c.by ? '已由 ' + c.by + ' 处理' : '已处理';
        if (c.reply) who += '：' + c.reply;
        li.appendChild(el('div', 'takenby', who));
      }
      list.appendChild(li);
    });
    $('noCalls').hidden = calls.length > 0;
    $('callCount').textContent = open ? '（未处理 ' + open + '）' : '';
  }

  // A short two-note tone made on the spot (no sound file), and a buzz.
  function alertStaff() {
    if (navigator.vibrate) {
      try { navigator.vibrate([200, 100, 200]); } catch (e) { /* not allowed here */ }
    }
    if (!audio || audio.state !== 'running') return;
    try {
      var t = audio.currentTime;
      [880, 1320].forEach(function (f, i) {
        var o = audio.createOscillator();
        var g = audio.createGain();
        o.type = 'sine';
        o.frequency.value = f;
        var start = t + i * 0.18;
        g.gain.setValueAtTime(0.0001, start);
        g.gain.exponentialRampToValueAtTime(0.4, start + 0.02);
        g.gain.exponentialRampToValueAtTime(0.0001, start + 0.16);
        o.connect(g);
        g.connect(audio.destination);
        o.start(start);
        o.stop(start + 0.17);
      });
    } catch (e) { /* no sound on this phone */ }
  }

  // A phone whose screen goes dark stops sounding: the page keeps it awake
  // while it is open and in front. The browser's own wake lock where it
  // has one (plain-HTTP LAN pages often do not); otherwise nosleep.js
  // (a silent video), which starts only at a touch on the page. The line
  // at the top says which, and what to do when neither works.
  var wakeLock = null;
  var noSleep = window.NoSleep ? new window.NoSleep() : null;
  var noSleepOn = false;

  function setWake(text, ok) {
    var w = $('wake');
    w.textContent = text;
    w.className = 'wake' + (ok ? '' : ' bad');
  }

  function wakeFallback() {
    if (noSleepOn) return;
    if (!noSleep) {
      setWake('此浏览器无法保持屏幕常亮，请在手机设置中关闭自动锁屏，否则熄屏后收不到提示', false);
      return;
    }
    setWake('请点一下页面以保持屏幕常亮，否则熄屏后收不到提示', false);
  }

  function keepAwake() {
    if (wakeLock || noSleepOn || document.visibilityState === 'hidden') return;
    if (navigator.wakeLock && navigator.wakeLock.request) {
      navigator.wakeLock.request('screen').then(function (lock) {
        wakeLock = lock;
        setWake('屏幕常亮已开启', true);
        // Released when the page goes to the background; taken again
        // when it comes back (wake()).
        lock.addEventListener('release', function () { wakeLock = null; });
      }).catch(wakeFallback);
    } else {
      wakeFallback();
    }
  }

  // The fallback needs a touch on the page to start.
  function touchAwake() {
    if (wakeLock || noSleepOn || !noSleep) return;
    var started;
    try { started = noSleep.enable(); } catch (e) { started = Promise.reject(e); }
    Promise.resolve(started).then(function () {
      noSleepOn = true;
      setWake('屏幕常亮已开启', true);
    }, function () {
      setWake('无法保持屏幕常亮，请在手机设置中关闭自动锁屏，否则熄屏后收不到提示', false);
    });
  }

  // Browsers play sound only after a touch on the page.
  function unlockAudio() {
    var Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) { $('sound').hidden = true; return; }
    if (!audio) audio = new Ctx();
    if (audio.state === 'suspended') audio.resume();
    $('sound').hidden = true;
  }

  function request(method, url, form) {
    var headers = { 'Accept': 'application/json' };
    if (form !== undefined) headers['Content-Type'] = 'application/x-www-form-urlencoded';
    return fetch(url, {
      method: method,
      credentials: 'same-origin',
      cache: 'no-store',
      headers: headers,
      body: form
    }).then(function (r) {
      if (r.status === 401) {      // the shift's session ended
        location.replace('/');
        throw new Error('401');
      }
      return r.json().catch(function () { return {}; }).then(function (body) {
        return { status: r.status, body: body };
      });
    });
  }

  function loadState() {
    return request('GET', '/api/state').then(function (r) {
      if (r.status !== 200) { notice(r.body.error || '读取列表失败'); return; }
      orders = r.body.orders || [];
      calls = r.body.calls || [];
      replies = r.body.replies || [];
      me = r.body.who || '';
      renderOrders();
      renderCalls();
    }).catch(function () { /* the connection's state shows it */ });
  }

  function dropOrder(id) {
    orders = orders.filter(function (o) { return o.id !== id; });
    renderOrders();
  }

  function settle(o, action) {
    if (busy[o.id]) return;
    busy[o.id] = true;
    renderOrders();
    request('POST', '/api/orders/' + encodeURIComponent(o.id) + '/' + action).then(function (r) {
      delete busy[o.id];
      if (r.status === 200) {
        notice((action === 'confirm' ? '已确认：' : '已拒绝：') + o.machine + ' ' + (o.goods || '') + ' × ' + o.count);
        dropOrder(o.id);
      } else if (r.status === 409 && r.body.open) {
        notice(r.body.error);      // e.g. too little stock: still open
        renderOrders();
      } else if (r.status === 409 || r.status === 404) {
        notice(r.body.error || '这笔订单已经处理过了。');
        dropOrder(o.id);
      } else {
        notice(r.body.error || '操作失败，请重试。');
        renderOrders();
      }
    }).catch(function () {
      delete busy[o.id];
      notice('网络不通，请稍后再试。');
      renderOrders();
    });
  }

  // The order's goods leaves the customers' catalogue; the order itself
  // stays in the list to be confirmed or refused.
  function soldOut(o) {
    if (busy[o.id]) return;
    busy[o.id] = true;
    renderOrders();
    request('POST', '/api/orders/' + encodeURIComponent(o.id) + '/soldout').then(function (r) {
      delete busy[o.id];
      if (r.status === 200) notice('已标为售罄：' + (r.body.goods || o.goods || ''));
      else notice(r.body.error || '操作失败，请重试。');
      renderOrders();
    }).catch(function () {
      delete busy[o.id];
      notice('网络不通，请稍后再试。');
      renderOrders();
    });
  }

  function markTaken(id, by, reply) {
    calls.forEach(function (c) {
      if (c.id === id) { c.open = false; c.by = by; c.reply = reply; }
    });
    renderCalls();
  }

  function takeCall(c, reply) {
    if (busyCalls[c.id]) return;
    busyCalls[c.id] = true;
    renderCalls();
    var form = reply ? 'reply=' + encodeURIComponent(reply) : '';
    request('POST', '/api/calls/' + encodeURIComponent(c.id) + '/take', form).then(function (r) {
      delete busyCalls[c.id];
      if (r.status === 200) {
        notice('已处理：' + c.machine + (reply ? '，已回复“' + reply + '”' : '，已通知顾客'));
        markTaken(c.id, me, reply);
      } else if (r.status === 409 || r.status === 404) {
        notice(r.body.error || '这个呼叫已经处理过了。');
        loadState();
      } else {
        notice(r.body.error || '操作失败，请重试。');
        renderCalls();
      }
    }).catch(function () {
      delete busyCalls[c.id];
      notice('网络不通，请稍后再试。');
      renderCalls();
    });
  }

  function onEvent(msg) {
    var e;
    try { e = JSON.parse(msg.data); } catch (x) { return; }
    if (e.type === 'pong') {
      clearTimeout(pongTimer);
    } else if (e.type === 'call' && e.call) {
      calls = calls.filter(function (c) { return c.id !== e.call.id; });
      calls.unshift(e.call);
      renderCalls(e.call.id);
      alertStaff();
    } else if (e.type === 'remind' && e.call) {
      // Still open: sound again and flash it where it stands (the list
      // keeps its order, so nothing moves under a finger).
      var known = false;
      calls = calls.map(function (c) {
        if (c.id !== e.call.id) return c;
        known = true;
        return e.call;
      });
      if (!known) calls.unshift(e.call);
      renderCalls(e.call.id);
      alertStaff();
    } else if (e.type === 'order' && e.order) {
      orders = orders.filter(function (o) { return o.id !== e.order.id; });
      orders.unshift(e.order);
      renderOrders(e.order.id);
      alertStaff();
    } else if (e.type === 'orders') {
      orders = e.orders || [];
      renderOrders();
    } else if (e.type === 'calls') {
      calls = e.calls || [];
      renderCalls();
    }
  }

  function stopPing() {
    clearInterval(pingTimer);
    clearTimeout(pongTimer);
  }

  // A phone that changed network may keep a dead socket that never closes:
  // no answer to a ping within ten seconds counts as closed.
  function startPing() {
    stopPing();
    pingTimer = setInterval(function () {
      if (!ws || ws.readyState !== 1) return;
      ws.send('ping');
      clearTimeout(pongTimer);
      pongTimer = setTimeout(function () { lost(); }, 10000);
    }, 25000);
  }

  function lost(code) {
    stopPing();
    if (ws) {
      ws.onclose = ws.onmessage = ws.onerror = null;
      try { ws.close(); } catch (x) { /* already closed */ }
      ws = null;
    }
    setStatus('连接已断开，正在重连…', false);
    // Refused (1008): most likely the session ended; reading the list
    // leads back to the PIN page then.
    if (code === 1008) loadState();
    clearTimeout(retryTimer);
    retryTimer = setTimeout(connect, delay);
    delay = Math.min(delay * 2, maxDelay);
  }

  function connect() {
    clearTimeout(retryTimer);
    if (ws) return;
    setStatus('正在连接…', false);
    var s = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
    ws = s;
    s.onopen = function () {
      delay = 1000;
      setStatus('已连接', true);
      startPing();
      loadState();        // whatever happened while away
    };
    s.onmessage = onEvent;
    s.onclose = function (ev) { if (ws === s) lost(ev.code); };
    s.onerror = function () { /* the close follows */ };
  }

  // Back from sleep, or on a network again: at once, not after the delay.
  function wake() {
    if (document.visibilityState === 'hidden') return;
    keepAwake();
    if (!ws) { delay = 1000; connect(); }
  }

  $('sound').addEventListener('click', unlockAudio);
  document.addEventListener('touchend', unlockAudio, { once: true });
  document.addEventListener('touchend', touchAwake);
  document.addEventListener('click', touchAwake);
  document.addEventListener('visibilitychange', wake);
  window.addEventListener('online', wake);
  window.addEventListener('pageshow', wake);
  if (!(window.AudioContext || window.webkitAudioContext)) $('sound').hidden = true;
  renderOrders();
  renderCalls();
  keepAwake();
  connect();
})();
