// The site's shared script: marks the navigation link of the section being shown.
(function () {
  // 当前栏目 path: the first segment of a URL path, decoded ("" for the front page).
  function 当前栏目(path) {
    const first = String(path).split('/').filter(Boolean)[0] || '';
    try {
      return decodeURIComponent(first);
    } catch (e) {
      return first;
    }
  }

  function 标记导航(doc) {
    const here = 当前栏目(doc.location.pathname);
    for (const a of doc.querySelectorAll('nav a')) {
      if (当前栏目(a.getAttribute('href')) === here) a.classList.add('当前');
    }
  }

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = { 当前栏目 };
  } else if (typeof document !== 'undefined') {
    document.addEventListener('DOMContentLoaded', () => 标记导航(document));
  }
})();
