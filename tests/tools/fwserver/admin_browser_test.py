#!/usr/bin/env python3
"""The dashboard in a real browser: headless Chromium driven by Selenium against fwserver on
loopback. Login refused and accepted, a page without a session goes to the login, a change
without its form token is refused, the counts equal the reports sent, the plot has one point
per day and series, and a share set and a hold made on the page show in the next catalogue
reply. Screenshots go to the folder given; look at them.

usage: admin_browser_test.py <fwserver> <screenshot folder>
"""
import datetime
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.support.ui import WebDriverWait

PASSWORD = "correct horse battery"
CATALOG = """[a]
model=QD-2080
ver=1.05
folder=qd2080
filename=qd2080_105.sh
filesize=3
[b]
model=QD<4120>&
ver=2.10
folder=qd4120
filename=qd4120.sh
filesize=3
rollout=10
"""
# Reports sent through the public port: (script, query, times).
SENT = [
    ("put_succ_count.asp", "u_os=XP&u_model=QD-2080&u_ver=1.05", 6),
    ("put_fail_count.asp", "u_os=VISTA&u_model=QD-2080&u_ver=1.05", 1),
    ("put_fail_info.asp", "u_os=XP&u_model=QD-2080&u_ver=1.05&u_err=21", 2),
    ("put_fail_info.asp", "u_os=XP&u_model=QD-2080&u_ver=1.05&u_err=1011", 3),
    ("put_succ_count.asp", "u_os=XP&u_model=QD%3C4120%3E%26&u_ver=2.10", 2),
]
# Reports of earlier days, written straight into the store: (days ago, script, times). Two
# days ago has none, so the plot holds a zero there.
EARLIER = [(3, "put_succ_count.asp", 4), (3, "put_fail_count.asp", 1), (1, "put_succ_count.asp", 2)]
OK_TOTAL, NG_TOTAL, NOT_RUN = 6 + 4 + 2, 1 + 2 + 1, 3


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)
    print("ok:", what)


def get(url):
    with urllib.request.urlopen(url, timeout=10) as reply:
        return reply.status, reply.read(1 << 20).decode("utf-8", "replace")


def catalogue_has(port, bucket):
    _, body = get(f"http://127.0.0.1:{port}/corvell/get_model.asp?model1=QD-2080&uos=XP&u_bucket={bucket}")
    return "QD-2080" in body


def start_server(fwserver, data, db):
    server = subprocess.Popen([fwserver, "--db", db, "--admin-listen", "127.0.0.1:0", data],
                              stdout=subprocess.PIPE, stderr=sys.stderr, text=True)
    ports = {}
    for _ in range(2):
        line = server.stdout.readline().strip()  # bounded: the server prints both lines at once
        key, _, value = line.partition("=")
        ports[key] = int(value) if value.isdigit() else 0
    if not ports.get("port") or not ports.get("admin_port"):
        server.terminate()
        raise Failed(f"fwserver did not start: {ports}")
    return server, ports["port"], ports["admin_port"]


def add_earlier_reports(db):
    con = sqlite3.connect(db, timeout=10)
    today = datetime.datetime.now(datetime.timezone.utc).date()
    for days_ago, script, times in EARLIER:
        when = (today - datetime.timedelta(days=days_ago)).isoformat() + " 12:00:00"
        for _ in range(times):
            query = "u_os=XP&u_model=QD-2080&u_ver=1.05"
            cur = con.execute("INSERT INTO reports(time, script, query) VALUES (?, ?, ?)", (when, script, query))
            for position, (key, value) in enumerate([("u_os", "XP"), ("u_model", "QD-2080"), ("u_ver", "1.05")]):
                con.execute("INSERT INTO report_items(report_id, position, key, value) VALUES (?, ?, ?, ?)",
                            (cur.lastrowid, position, key, value))
    con.commit()
    con.close()


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1000",
                "--disable-dev-shm-usage"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(20)
    return driver


def press(driver, element, keys=Keys.ENTER):
    """Types keys into element and waits (bounded) for the page that follows."""
    old = driver.find_element(By.TAG_NAME, "html")
    element.send_keys(keys)
    def gone(_):
        try:
            old.is_enabled()
            return False
        except WebDriverException:  # stale, or of a document no longer shown
            return True

    WebDriverWait(driver, 15).until(gone)


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def log_in(driver, admin, password):
    driver.get(admin + "/login")
    user = driver.find_element(By.ID, "user")
    user.clear()
    user.send_keys("maker")
    user.send_keys(Keys.TAB)  # by keyboard, as a person without a mouse would
    press(driver, driver.switch_to.active_element, password + Keys.ENTER)


def run(fwserver, shots):
    os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory() as root:
        data = os.path.join(root, "data")
        os.makedirs(data)
        with open(os.path.join(data, "catalog.ini"), "w", encoding="utf-8") as f:
            f.write(CATALOG)
        db = os.path.join(root, "reports.sqlite")
        added = subprocess.run([fwserver, "admin-user", "add", "maker", "--db", db, data], input=PASSWORD + "\n",
                               text=True, capture_output=True, timeout=60)
        check(added.returncode == 0, "admin-user add")
        server, port, admin_port = start_server(fwserver, data, db)
        admin = f"http://127.0.0.1:{admin_port}"
        driver = None
        try:
            statuses = [get(f"http://127.0.0.1:{port}/corvell/{script}?{query}")[0]
                        for script, query, times in SENT for _ in range(times)]
            check(statuses == [200] * sum(t for _, _, t in SENT), "every report stored")
            add_earlier_reports(db)
            check(catalogue_has(port, 99), "the catalogue offers the release to every PC at first")

            driver = browser()
            driver.get(admin + "/")
            check(driver.current_url.endswith("/login"), "a page without a session goes to the login")
            log_in(driver, admin, "not the password")
            check("Wrong user name or password" in text(driver, "message"), "a wrong password is refused")
            driver.save_screenshot(os.path.join(shots, "login_refused.png"))
            log_in(driver, admin, PASSWORD)
            check(driver.current_url == admin + "/", "the right password opens the releases")
            driver.save_screenshot(os.path.join(shots, "releases.png"))
            header = driver.find_element(By.TAG_NAME, "header").value_of_css_property("background-color")
            check(header == "rgba(34, 48, 60, 1)", "the style sheet applies under the page's policy")

            row = driver.find_element(By.XPATH, "//table[@id='releases']//tr[td[@class='model']/a[.='QD-2080']]")
            cells = {c.get_attribute("class").split()[-1]: c.text for c in row.find_elements(By.TAG_NAME, "td")}
            check(cells.get("ok") == str(OK_TOTAL), f"the list counts {OK_TOTAL} OK")
            check(cells.get("ng") == str(NG_TOTAL), f"the list counts {NG_TOTAL} NG")
            odd = driver.find_element(By.XPATH, "//table[@id='releases']//td[@class='model']/a[.='QD<4120>&']")
            check(odd is not None, "a model with markup shows as its text")

            press(driver, row.find_element(By.TAG_NAME, "a"))
            check("/release?" in driver.current_url, "the model's link opens its page")
            check(text(driver, "ok") == str(OK_TOTAL) and text(driver, "ng") == str(NG_TOTAL),
                  "the release page counts the reports sent")
            check(text(driver, "notrun") == str(NOT_RUN), "failures that never ran are apart")
            share = 100.0 * NG_TOTAL / (OK_TOTAL + NG_TOTAL)
            check(text(driver, "ngshare") == f"{share:.1f} %", "the NG share")
            plot = driver.find_element(By.CSS_SELECTOR, "main > svg.plot")
            size = plot.size
            check(size["width"] > 300 and size["height"] > 100, "the plot is drawn")
            for series in ("ok", "ng"):
                dots = plot.find_elements(By.CSS_SELECTOR, f"circle.{series}")
                check(len(dots) == 4, f"the {series} series has one point for each of the 4 days")
                line = plot.find_element(By.CSS_SELECTOR, f"polyline.{series}-line").get_attribute("points")
                check(len(line.split()) == 4, f"the {series} line joins the 4 points")
            heights = [float(c.get_attribute("cy")) for c in plot.find_elements(By.CSS_SELECTOR, "circle.ok")]
            check(heights[1] == max(heights), "the day without reports is a zero")
            driver.save_screenshot(os.path.join(shots, "release.png"))
            page = driver.current_url

            # A form whose token is not the session's changes nothing.
            driver.execute_script("document.querySelectorAll('input[name=csrf]').forEach(e => e.value = 'forged')")
            press(driver, driver.find_element(By.ID, "hold"), Keys.SPACE)
            check("Nothing was changed" in driver.page_source, "a change without its token is refused")
            driver.save_screenshot(os.path.join(shots, "forged_refused.png"))
            driver.get(page)
            check(text(driver, "state") == "offered", "the release is still offered")

            field = driver.find_element(By.ID, "percent")
            field.send_keys(Keys.CONTROL, "a")
            press(driver, field, "30" + Keys.ENTER)
            check(text(driver, "share").startswith("30 %"), "the share is set from the page")
            check(catalogue_has(port, 29) and not catalogue_has(port, 30),
                  "the next catalogue reply offers it below bucket 30 only")
            press(driver, driver.find_element(By.ID, "hold"))
            check(text(driver, "state") == "held", "the release is held from the page")
            check(not catalogue_has(port, 0), "the next catalogue reply offers it to nobody")
            driver.save_screenshot(os.path.join(shots, "held.png"))

            driver.get(admin + "/audit")
            rows = [r.text.lower() for r in driver.find_elements(By.CSS_SELECTOR, "#audit tbody tr")]
            check(len(rows) == 2 and "maker qd-2080 1.05 hold" in rows[0] and "maker qd-2080 1.05 share" in rows[1],
                  "each change shows with who and what")
            driver.save_screenshot(os.path.join(shots, "audit.png"))

            driver.get(page)
            press(driver, driver.find_element(By.ID, "resume"))
            check(text(driver, "state") == "offered" and catalogue_has(port, 29), "resumed from the page")
            refused = [e["message"] for e in driver.get_log("browser") if "Content Security Policy" in e["message"]]
            check(not refused, "the policy refused nothing the pages use: " + "; ".join(refused)[:500])
            press(driver, driver.find_element(By.ID, "logout"))
            driver.get(admin + "/")
            check(driver.current_url.endswith("/login"), "after logging out the pages go to the login")
        finally:
            if driver:
                driver.quit()
            server.terminate()
            server.wait(timeout=20)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        run(sys.argv[1], sys.argv[2])
    except Failed as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    except Exception as error:  # a page without the element looked for, a browser that did not start
        print("FAILED:", type(error).__name__, str(error)[:2000], file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
