// The chat page: the client calls the eight functions below with message
// objects; the page asks the client for things only by opening addresses
// (action links "orvim://orvim/:command?argument", and the drop report). Every
// field but "content" is shown as text; "content" is the client's own HTML.
(function () {
  'use strict';

  var ACTION = 'orvim://orvim/:';
  var list = null;
  var hisButton = null;

  function ask(address) { window.open(address, '_blank'); }

  // The page's own argument, encoded so that the client's one decoding gives it back.
  function askWith(command, argument) { ask(ACTION + command + '?' + encodeURIComponent(argument)); }

  // A card's command is "command?argument": its argument is encoded the same way.
  function askCommand(command) {
    var q = command.indexOf('?');
    if (q < 0) { ask(ACTION + command); return; }
    askWith(command.substring(0, q), command.substring(q + 1));
  }

  function text(v) { return v === undefined || v === null ? '' : String(v); }

  function el(tag, cls, content) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (content !== undefined) e.textContent = text(content);
    return e;
  }

  function picture(address) {
    var a = text(address);
    return a.charAt(0) === '/' ? 'file://' + encodeURI(a).replace(/#/g, '%23').replace(/\?/g, '%3F') : a;
  }

  function atBottom() {
    var s = document.scrollingElement || document.documentElement;
    return s.scrollTop + s.clientHeight >= s.scrollHeight - 4;
  }

  function scrollDown() {
    var s = document.scrollingElement || document.documentElement;
    s.scrollTop = s.scrollHeight;
  }

  function find(msgid) {
    var id = text(msgid);
    if (!id) return [];
    var found = [];
    for (var n = list.firstChild; n; n = n.nextSibling)
      if (n.getAttribute && n.getAttribute('data-msgid') === id) found.push(n);
    return found;
  }

  function stateNode(m) {
    var state = text(m.msgstate);
    var s = el('span', 'state ' + state);
    s.setAttribute('data-state', state);
    if (state === 'sending') s.textContent = '发送中…';
    if (state === 'failed') {
      s.textContent = '!';
      s.title = '发送失败，点击重发';
      if (text(m.mtype) === 'me') {
        var id = text(m.msgid);
        s.addEventListener('click', function () { askWith('resendmsg', id); });
      }
    }
    return s;
  }

  function cardNode(m) {
    var c = el('div', 'card');
    var icon = el('img', 'largeicon');
    if (text(m.largeicon)) icon.src = picture(m.largeicon);
    c.appendChild(icon);
    var title = el('div', 'title', m.title);
    title.title = text(m.titletip);
    c.appendChild(title);
    c.appendChild(el('div', 'describe', m.describe));
    c.appendChild(el('div', 'notes', m.notes));
    var small = el('img', 'smallicon');
    if (text(m.smallicon)) small.src = picture(m.smallicon);
    c.appendChild(small);
    var buttons = el('div', 'buttons');
    for (var i = 1; i <= 3; ++i) buttons.appendChild(el('button', 'btn' + i));
    c.appendChild(buttons);
    fillCard(c, m);
    return c;
  }

  // Puts the fields the object carries into a card (a change carries only some).
  function fillCard(c, m) {
    function set(cls, value) { if (value !== undefined) c.querySelector('.' + cls).textContent = text(value); }
    set('title', m.title);
    if (m.titletip !== undefined) c.querySelector('.title').title = text(m.titletip);
    set('describe', m.describe);
    set('notes', m.notes);
    if (m.largeicon !== undefined) c.querySelector('.largeicon').src = picture(m.largeicon);
    if (m.smallicon !== undefined) c.querySelector('.smallicon').src = picture(m.smallicon);
    for (var i = 1; i <= 3; ++i) {
      var b = c.querySelector('.btn' + i);
      if (m['btn' + i] !== undefined) b.textContent = text(m['btn' + i]);
      if (m['cmd' + i] !== undefined) b.setAttribute('data-cmd', text(m['cmd' + i]));
      b.classList.toggle('hidden', !b.textContent);
    }
  }

  function noticeNode(m) {
    var n = el('div', 'notice');
    n.appendChild(el('div', 'title', m.title));
    n.appendChild(el('div', 'date', m.date));
    var body = el('div', 'content');
    body.innerHTML = text(m.content);
    n.appendChild(body);
    var linkurl = text(m.linkurl);
    if (linkurl) {
      var title = text(m.linktitle);
      var more = el('div', 'more', title === 'more_desc' ? '查看详情' : title);
      more.addEventListener('click', function () { ask(ACTION + linkurl); });
      n.appendChild(more);
    }
    return n;
  }

  function messageNode(m) {
    var type = text(m.msgtype);
    var row = el('div', 'msg');
    row.setAttribute('data-msgid', text(m.msgid));
    row.setAttribute('data-msgtype', type);
    if (type === '4') {
      row.className = 'msg system';
      var line = el('div', 'content');
      line.innerHTML = text(m.content);
      row.appendChild(line);
      return row;
    }
    if (text(m.mtype) === 'me') row.classList.add('me');
    var avatar = el('img', 'avatar');
    if (text(m.avatar)) avatar.src = picture(m.avatar);
    row.appendChild(avatar);
    var body = el('div', 'body');
    body.appendChild(el('div', 'name', m.name));
    var line2 = el('div', 'line');
    if (type === '3') {
      line2.appendChild(cardNode(m));
    } else if (type === '5') {
      line2.appendChild(noticeNode(m));
      if (text(m.msgstate)) line2.appendChild(stateNode(m));
    } else {
      var bubble = el('div', 'bubble');
      bubble.innerHTML = text(m.content);
      var state = stateNode(m);
      if (text(m.mtype) === 'me') { line2.appendChild(state); line2.appendChild(bubble); }
      else { line2.appendChild(bubble); line2.appendChild(state); }
    }
    body.appendChild(line2);
    row.appendChild(body);
    return row;
  }

  function ready(f) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', f);
    else f();
  }

  // ---- the functions the client calls

  window.sendMessage = function (m) {
    if (!m || !list) return;
    var bottom = atBottom();
    find(m.msgid).forEach(function (n) { n.remove(); });
    list.appendChild(messageNode(m));
    if (bottom) scrollDown();
  };

  window.historyMessage = function (messages) {
    if (!Array.isArray(messages) || !list) return;
    var started = performance.now();
    var s = document.scrollingElement || document.documentElement;
    var before = s.scrollHeight;
    var top = s.scrollTop;
    var fragment = document.createDocumentFragment();
    messages.forEach(function (m) { if (m) fragment.appendChild(messageNode(m)); });
    list.insertBefore(fragment, list.firstChild);
    s.scrollTop = top + (s.scrollHeight - before);
    window.lastHistoryMs = performance.now() - started;
  };

  window.removeMessage = function (o) {
    if (o) find(o.msgid).forEach(function (n) { n.remove(); });
  };

  window.updateImage = function (o) {
    if (!o || !list) return;
    var id = text(o.imgid);
    var images = list.querySelectorAll('img[img-id]');
    for (var i = 0; i < images.length; ++i) {
      var img = images[i];
      if (img.getAttribute('img-id') !== id) continue;
      if (text(o.src)) img.src = text(o.src);
      if (text(o.href)) {
        img.setAttribute('raw', text(o.href));
        var a = img.closest('a');
        if (a && a.hasAttribute('href')) a.setAttribute('href', text(o.href));
      }
    }
  };

  window.updateMsgState = function (o) {
    if (!o) return;
    find(o.msgid).forEach(function (row) {
      var old = row.querySelector('.state');
      if (!old) return;
      var mine = row.classList.contains('me') ? 'me' : 'other';
      old.replaceWith(stateNode({ msgid: o.msgid, msgstate: o.msgstate, mtype: mine }));
    });
  };

  window.modifyCardInfo = function (o) {
    if (!o) return;
    find(o.msgid).forEach(function (row) {
      var c = row.querySelector('.card');
      if (c) fillCard(c, o);
    });
  };

  window.showHisButton = function () { if (hisButton) hisButton.classList.remove('hidden'); };
  window.hideHisButton = function () { if (hisButton) hisButton.classList.add('hidden'); };

  // ---- what the user does

  ready(function () {
    list = document.getElementById('messages');
    hisButton = document.getElementById('his-btn');
    hisButton.addEventListener('click', function () { ask(ACTION + 'history?'); });

    document.addEventListener('click', function (e) {
      var b = e.target.closest && e.target.closest('.card button');
      if (b && b.getAttribute('data-cmd')) { askCommand(b.getAttribute('data-cmd')); return; }
      // A picture opens on a double click, never on a single one.
      var a = e.target.closest && e.target.closest('a.image_link');
      if (a) e.preventDefault();
    }, true);

    document.addEventListener('dblclick', function (e) {
      var img = e.target;
      if (!img || img.tagName !== 'IMG' || !img.hasAttribute('raw')) return;
      var a = img.closest('a.image_link');
      if (!a || !a.hasAttribute('href')) return;  // an emotion
      askWith('openimage', img.getAttribute('raw'));
    });

    // Files dragged from another program (a file manager) may come as a URI
    // list rather than as files, and WebKit shows the page neither their names
    // nor the list: the client has the names from the drag itself, and a list
    // of no local files gives no drop.
    function mayCarryFiles(e) {
      var types = e.dataTransfer ? e.dataTransfer.types : null;
      if (!types) return false;
      return Array.prototype.indexOf.call(types, 'Files') >= 0 || Array.prototype.indexOf.call(types, 'text/uri-list') >= 0;
    }
    // Accepted as a copy: the drop effect is set, as WebKit starts it at "none".
    ['dragenter', 'dragover'].forEach(function (type) {
      document.addEventListener(type, function (e) {
        if (!mayCarryFiles(e)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = 'copy';
      });
    });
    document.addEventListener('drop', function (e) {
      if (!mayCarryFiles(e)) return;
      e.preventDefault();  // never a navigation to what was dropped
      ask('cef3://event/:dragdrop');
    });
  });
})();
