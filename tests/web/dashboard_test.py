#!/usr/bin/env python3
"""The dashboard in a real browser: kelvra-server serving two kelvra-ncsim
controls on pseudo-terminals, driven through headless Chromium.

Exits 0 when it passes, 1 when it fails, 77 when selenium, chromium or
chromedriver is missing.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
SYSTEM_PYTHON = '/usr/bin/python3'

# What profile 1 (ASCII, LF) puts on the line for O1234.NC.
PROGRAM = b'O1234\r\nG0X1.\r\nM30\r\n'
ON_THE_LINE = b'\nO1234\nG0X1.\nM30\n\n%'
# A file name that is markup: the page must show it as text.
MARKUP_NAME = 'O3000 <b>&amp;.NC'


class Failure(Exception):
    pass


def skip(why):
    print(f'SKIP: {why}')
    sys.exit(SKIP)


def import_selenium():
    try:
        import selenium  # noqa: F401
        return
    except ImportError:
        pass
    # python3 on PATH may be another interpreter than Debian's, which has
    # python3-selenium.
    if (os.access(SYSTEM_PYTHON, os.X_OK) and not os.environ.get('KELVRA_WEB_TEST_REEXEC')
            and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON)):
        os.environ['KELVRA_WEB_TEST_REEXEC'] = '1'
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    skip('python3-selenium is not installed')


def wait_for(what, test, timeout, interval=0.1):
    """test()'s first true value within `timeout` seconds, else Failure."""
    end = time.monotonic() + timeout
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f'timed out after {timeout} s waiting for {what}')
        time.sleep(interval)


def exactly(n, items):
    return items if len(items) == n else None


def displayed(element):
    return element if element.is_displayed() else None


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Shop:
    """A settings folder, the controls and the server; everything it started
    is ended by close()."""

    def __init__(self, server, ncsim):
        self.server_binary = server
        self.ncsim_binary = ncsim
        self.dir = tempfile.mkdtemp(prefix='kelvra-web-')
        self.processes = []
        self.server = None
        self.port = free_port()
        self.env = dict(os.environ, KELVRA_HOME=self.dir, QT_QPA_PLATFORM='offscreen',
                        KELVRA_NO_DESKTOP_ACTIONS='1', no_proxy='*')

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)

    def read(self, name):
        try:
            with open(self.path(name), 'rb') as f:
                return f.read()
        except FileNotFoundError:
            return None

    def start(self, args, log_name):
        log = open(self.path(log_name), 'wb')
        p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                             env=self.env, cwd=self.dir)
        log.close()
        self.processes.append(p)
        return p

    def start_control(self, name, args):
        """Starts kelvra-ncsim; the path of its pseudo-terminal."""
        link = self.path(f'{name}.link')
        p = self.start([self.ncsim_binary, *args, '--link', link], f'{name}.out')

        def line():
            if p.poll() is not None:
                raise Failure(f'kelvra-ncsim {name} ended: {self.read(name + ".out")!r}')
            text = self.read(f'{name}.link')  # written whole, by a rename
            return text.decode().strip() if text else None
        return wait_for(f'the line of control {name}', line, 10)

    def start_server(self):
        self.server = self.start([self.server_binary, '--home', self.dir,
                                  '--listen', f'127.0.0.1:{self.port}'], 'server.out')

        def ready():
            if self.server.poll() is not None:
                raise Failure(f'kelvra-server ended ({self.server.returncode}):\n{self.server_output()}')
            try:
                body = self.get('/api/machines')
            except OSError:
                return None
            return len(body.get('machines', [])) == 2
        wait_for('kelvra-server to answer /api/machines', ready, 30, 0.2)
        return wait_for('server.token', lambda: (self.read('server.token') or b'').strip().decode(), 10)

    def get(self, path):
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(f'http://127.0.0.1:{self.port}{path}', timeout=5) as r:
            return json.loads(r.read().decode('utf-8'))

    def server_output(self):
        text = (self.read('server.out') or b'').decode('utf-8', 'replace')
        return text[-3000:]

    def close(self):
        for p in self.processes:
            if p.poll() is None:
                p.terminate()
        for p in self.processes:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(5)
        shutil.rmtree(self.dir, ignore_errors=True)


def start_browser(workdir, chromium, chromedriver):
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service

    options = Options()
    options.binary_location = chromium
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--window-size=1280,900', '--lang=ja', f'--user-data-dir={workdir}/chromium',
                '--no-first-run', '--no-default-browser-check', '--no-proxy-server',
                # Nothing but this machine is reached, whatever the browser would like to fetch.
                '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--disable-extensions', '--disable-default-apps'):
        options.add_argument(arg)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    service = Service(executable_path=chromedriver, log_path=os.path.join(workdir, 'chromedriver.log'))
    return webdriver.Chrome(service=service, options=options)


# Notes every word a card's state shows and every progress value, as the
# page changes them, so that a state shown for a moment is not missed.
RECORDER = """
window.kelvraSeen = {};
const seen = (card) => (window.kelvraSeen[card.dataset.machine] ||= {words: [], progress: 0});
new MutationObserver((records) => {
  for (const r of records) {
    const card = r.target.closest && r.target.closest('.card');
    if (!card) continue;
    if (r.type === 'childList' && r.target.classList.contains('state-word')) {
      for (const n of [...r.removedNodes, ...r.addedNodes]) seen(card).words.push(n.textContent);
    } else if (r.type === 'attributes' && r.target.tagName === 'PROGRESS') {
      seen(card).progress = Math.max(seen(card).progress, r.target.value);
    }
  }
}).observe(document.getElementById('machines'),
           {subtree: true, childList: true, attributes: true, attributeFilter: ['value']});
"""


def run(shop, driver, token):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    def js(script, *args):
        return driver.execute_script(script, *args)

    def card(name):
        return driver.find_element(By.CSS_SELECTOR, f'.card[data-machine="{name}"]')

    def state_word(name):
        return js('return arguments[0].querySelector(".state-word").textContent', card(name))

    def button(caption):
        return driver.find_element(By.XPATH, f'//dialog//button[normalize-space()="{caption}"]')

    def status():
        return driver.find_element(By.ID, 'panel-status').text

    def open_program(program):
        wait_for(f'{program} in the list', lambda: driver.find_elements(
            By.XPATH, f'//ul[@id="files"]/li[.//*[normalize-space()="{program}"]]'), 10)[0].click()

    def answer():
        return wait_for('the server\'s answer in the panel',
                        lambda: status() if status() and not status().endswith('…') else None, 10)

    driver.get(f'http://127.0.0.1:{shop.port}/')

    # A card per machine, named for it.
    cards = wait_for('two cards', lambda: exactly(2, driver.find_elements(By.CSS_SELECTOR, '.card')), 10)
    names = [c.accessible_name for c in cards]
    if names != ['M1', 'M2']:
        raise Failure(f'the cards are named {names}, not M1 and M2')
    js(RECORDER)
    wait_for('the live state on the cards',
             lambda: state_word('M1') and state_word('M1') != '不明', 10)

    # M1: pick the program, see it, send it; the token is asked for once.
    before_send = js('return [...arguments[0].querySelectorAll(".log-line")]'
                     '.map((e) => e.textContent)', card('M1'))
    card('M1').click()
    wait_for('the panel of M1', lambda: driver.find_element(By.ID, 'panel-name').text == 'M1', 5)
    if driver.switch_to.active_element.get_attribute('id') != 'files':
        raise Failure('the program list has not the focus when the panel opens')
    open_program('O1234.NC')
    preview = driver.find_element(By.ID, 'preview')
    wait_for('the preview of O1234.NC', lambda: preview.text == 'O1234\nG0X1.\nM30', 10)

    button('送信').click()
    token_input = wait_for('the token form', lambda: displayed(driver.find_element(By.ID, 'token')), 5)
    if driver.find_element(By.CSS_SELECTOR, 'label[for="token"]').text != 'トークン':
        raise Failure('the token field is not captioned トークン')
    token_input.send_keys(token)
    button('OK').click()
    if answer() != '受け付けました':
        raise Failure(f'the send was not queued: {status()!r}\n{shop.server_output()}')
    if js('return sessionStorage.getItem("kelvra-token")') != token:
        raise Failure('the token is not kept in sessionStorage')

    try:
        wait_for('the control to receive O1234.NC', lambda: shop.read('m1.raw') == ON_THE_LINE, 25, 0.25)
    except Failure as e:
        raise Failure(f'{e}; it has {shop.read("m1.raw")!r}\n{shop.server_output()}')
    seen = js('return window.kelvraSeen["M1"] || {words: [], progress: 0}')
    if '送信中' not in seen['words'] and not seen['progress'] > 0:
        raise Failure(f'M1 never showed 送信中 nor progress; its states: {seen["words"]}')
    wait_for('a new log line on the card of M1', lambda: js(
        'return [...arguments[0].querySelectorAll(".log-line")].map((e) => e.textContent)',
        card('M1')) != before_send, 10)

    button('閉じる').click()
    wait_for('the panel to close', lambda: not js('return document.getElementById("panel").open'), 5)

    # M2 from the keyboard: its own programs, names shown as text; a send
    # that waits for the control's start is stopped.
    card('M2').send_keys(Keys.ENTER)
    wait_for('the panel of M2', lambda: driver.find_element(By.ID, 'panel-name').text == 'M2', 5)
    listed = wait_for('the programs of M2', lambda: exactly(
        2, [e.text for e in driver.find_elements(By.CSS_SELECTOR, '#files .file-name')]), 10)
    if sorted(listed) != sorted(['O2000.NC', MARKUP_NAME]):
        raise Failure(f'the panel of M2 lists {listed}')
    if driver.find_elements(By.CSS_SELECTOR, '#files b'):
        raise Failure('a file name was read as markup')
    open_program('O2000.NC')
    wait_for('the preview of O2000.NC', lambda: preview.text.startswith('O2000'), 10)
    button('送信').click()
    if driver.find_element(By.ID, 'token').is_displayed():
        raise Failure('the token was asked for again')
    if answer() != '受け付けました':
        raise Failure(f'the send to M2 was not queued: {status()!r}\n{shop.server_output()}')
    wait_for('M2 to show 送信中', lambda: state_word('M2') == '送信中', 15)

    button('中止').click()
    if answer() != '止めました':
        raise Failure(f'the stop was refused: {status()!r}\n{shop.server_output()}')
    wait_for('M2 to leave 送信中', lambda: state_word('M2') != '送信中', 10)

    errors = [e['message'] for e in driver.get_log('browser') if e['level'] == 'SEVERE']
    if errors:
        raise Failure('the browser console has errors:\n' + '\n'.join(errors))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--server', required=True, help='the kelvra-server binary')
    parser.add_argument('--ncsim', required=True, help='the kelvra-ncsim binary')
    args = parser.parse_args()

    import_selenium()
    chromium = shutil.which('chromium') or shutil.which('chromium-browser')
    chromedriver = shutil.which('chromedriver')
    if not chromium:
        skip('chromium is not installed')
    if not chromedriver:
        skip('chromedriver is not installed (chromium-driver)')
    os.environ['no_proxy'] = '*'  # selenium talks to chromedriver on this machine

    shop = Shop(os.path.abspath(args.server), os.path.abspath(args.ncsim))
    driver = None
    try:
        os.makedirs(shop.path('m1'))
        os.makedirs(shop.path('m2'))
        shop.write('m1/O1234.NC', PROGRAM)
        shop.write('m2/O2000.NC', b'O2000\r\nG0X2.\r\nM30\r\n')
        shop.write(f'm2/{MARKUP_NAME}', b'O3000\r\nM30\r\n')
        line1 = shop.start_control('m1', ['read', '--code', 'ascii', '--idle', '3000',
                                          '--raw', shop.path('m1.raw')])
        # No start signal: a send to M2 waits until it is stopped.
        line2 = shop.start_control('m2', ['read', '--code', 'ascii', '--start', 'none',
                                          '--idle', '60000', '--raw', shop.path('m2.raw')])
        shop.write('SetData1.ini', b'[Setting_S]\r\nCode=2\r\nSpeed=4\r\n')
        shop.write('Machines.ini', (
            f'[Server]\nListen=127.0.0.1:{shop.port}\n'
            f'[M1]\nPort={line1}\nProfile=1\nFolder={shop.path("m1")}\nAutoReceive=N\n'
            f'[M2]\nPort={line2}\nProfile=1\nFolder={shop.path("m2")}\nAutoReceive=N\n').encode())
        token = shop.start_server()
        driver = start_browser(shop.dir, chromium, chromedriver)
        run(shop, driver, token)
    except Exception as e:  # a Failure, or selenium not finding what it looks for
        print(f'FAIL: {e}' if isinstance(e, Failure) else f'FAIL: {type(e).__name__}: {e}')
        if driver is not None:
            shot = os.path.join(tempfile.gettempdir(), 'kelvra-dashboard-failure.png')
            try:
                driver.save_screenshot(shot)
                print(f'the page as it was: {shot}')
            except Exception:  # the browser itself may be gone
                pass
        return 1
    finally:
        if driver is not None:
            try:
                driver.quit()
            except Exception:
                pass
        shop.close()
    print('PASS: the dashboard shows, sends and stops')
    return 0


if __name__ == '__main__':
    sys.exit(main())
