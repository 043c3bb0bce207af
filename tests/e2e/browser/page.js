// What the pages share: their parameters, the <video> element, the one console line they report
// (RESULT {json}, which play-in-chromium.sh looks for), and waiting for the element's events.
const params = new URLSearchParams(location.search);
const video = document.getElementById('video');
const report = (result) => console.log('RESULT ' + JSON.stringify(result));
const once = (event) => new Promise((resolve) => video.addEventListener(event, resolve, { once: true }));

video.onerror = () => report({ error: video.error ? `${video.error.code} ${video.error.message}` : 'media error' });
