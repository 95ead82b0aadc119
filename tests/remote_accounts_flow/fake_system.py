#!/usr/bin/env python3
"""Forced command of the fake-system sshd: plays a Windows or macOS host for the managed
account scripts. Its folder (argv[1]) holds state.json: "system" ("windows", "macos",
"windows-host" or "macos-host"),
"users" (name -> record), "passwords" (texts no argv may hold), "fail" (names of steps
to fail) and "log" (every command, and every argv a stub saw).

"windows-host" plays a Windows host for managed host accounts (the steps named on the
first line of each script), keeping each account's own authorized_keys, the
administrators' file and sshd_config's Match blocks; with the argument "keys <user>" it
is sshd's AuthorizedKeysCommand and prints the keys OpenSSH for Windows would read for
that user, so a managed key logs in only where it would on Windows.

"macos-host" plays a Mac for managed host accounts: the owner's commands run in real bash
on the test host (real sudo, visudo and /etc/sudoers), and the directory tools are
stand-ins in /usr/local/bin ("install-macos-tools" writes them) that keep the records,
"users" (name -> attributes as dscl shows them) and "groups" (name -> members), in the
state. A record made with dscl gets a Linux account of the same name with its home in
/Users, so sshd, chown and "sudo -u" know it; "keys <user>" prints the user's own
authorized_keys unless the record is gone or pwpolicy disabled it. A password given to
dscl on a command line fails the call; one given on its standard input becomes a text no
later argv may hold. The same Mac serves managed remote desktop accounts: sysadminctl
makes and deletes records and sets passwords (kept as a digest in ShadowHashData),
pwpolicy -disableuser tags the record's authority with ";DisabledUser;", and
"dscl /Local/Default -authonly <user>" takes the password on standard input and passes
only an enabled record with a whole authority, as Screen Sharing's sign-in asks. "drop"
lists steps (Windows) or tool calls (macOS, a text the call's argv holds) after which the
owner's connection is cut, once each.

Windows: answers "uname -s" with a failure and the platform probe with Win32NT, decodes
-EncodedCommand (UTF-16LE) and recognises each account script by its texts; errors go
to standard error as PowerShell's CLIXML. macOS: answers "uname -s" with Darwin and runs
every other command in real bash, with stand-ins for sudo and the account tools
(this file again, named after the tool) first on PATH.

The monitor agent: on Windows the install script is played (its download fetched and
checked against the script's checksum, the agent's first heartbeat sent, its scheduled
task kept in "monitor"); on macOS the agent's own script runs, with stand-ins for uname,
sysctl, vm_stat, launchctl (load starts a plist's program, unload ends it) and pkill (only
the programs launchctl started), and HOME in "home" when the state names one."""
import base64
import fcntl
import hashlib
import json
import os
import plistlib
import re
import signal
import subprocess
import sys
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
MAC_TOOL = len(sys.argv) > 3 and sys.argv[1] == '--macos-tool'
STATE_DIR = sys.argv[3] if MAC_TOOL else os.environ.get('FAKE_SYSTEM_DIR') or sys.argv[1]
STATE = os.path.join(STATE_DIR, 'state.json')
QUOTES = "'\u2018\u2019\u201a\u201b"


class State:
    def __enter__(self):
        self.lock = open(STATE + '.lock', 'a')
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        with open(STATE) as f:
            self.data = json.load(f)
        return self.data

    def __exit__(self, *exc):
        with open(STATE + '.new', 'w') as f:
            json.dump(self.data, f, indent=1)
        os.replace(STATE + '.new', STATE)
        fcntl.flock(self.lock, fcntl.LOCK_UN)


def refuse_passwords(state, argv):
    text = ' '.join(argv)
    for password in state.get('passwords', []):
        if password and password in text:
            sys.stderr.write('a password stood in a command line\n')
            state['log'].append('PASSWORD IN ARGV')
            return True
    return False


def ps_literal(script, variable):
    start = script.index('$' + variable + " = '") + len(variable) + 5
    out, i = '', start
    while True:
        c = script[i]
        if c in QUOTES:
            if script[i + 1] == c:
                out += c
                i += 2
                continue
            return out
        out += c
        i += 1


def ps_fail(message):
    sys.stderr.write('#< CLIXML\r\n<Objs Version="1.1.0.1" xmlns="http://schemas.microsoft.com/powershell/2004/04">'
                     '<S S="Error">' + message.replace('&', '&amp;').replace('<', '&lt;') +
                     '_x000D__x000A_</S></Objs>')
    return 1


def managed_windows(user):
    return user['full_name'] == 'Tarvex Managed Remote Desktop User' and user['rid'] >= 1000


def windows(state, command):
    if command == 'uname -s':
        sys.stderr.write("uname : The term 'uname' is not recognized\r\n")
        return 1
    if command.startswith('powershell -NoProfile -NonInteractive -Command '):
        print('Win32NT')
        return 0
    match = re.fullmatch(r'powershell -NoProfile -NonInteractive (?:-ExecutionPolicy Bypass )?-EncodedCommand (\S+)', command)
    if not match:
        sys.stderr.write(command + ': not recognized\n')
        return 127
    script = base64.b64decode(match.group(1)).decode('utf-16-le')
    state['log'].append('script: ' + script.splitlines()[1 if len(script.splitlines()) > 1 else 0][:60])
    if 'TarvexMonitorAgent' in script or "'tarvex-monitor-'" in script:
        return windows_monitor(state, script)
    users = state['users']
    fail = state.get('fail', [])
    if 'Remote Desktop Users group was not found.' in script:
        if 'validation' in fail:
            return ps_fail('Remote Desktop connections are disabled on this host.')
        print('Windows administrator, OpenSSH, Remote Desktop Services, and RDP policy are ready.')
        return 0
    if 'TARVEX_USER_CREATED' in script:
        name = ps_literal(script, 'name')
        password = sys.stdin.readline().rstrip('\n')
        admin = 'if ($true) { if (-not $isAdmin)' in script
        key = next((k for k in users if k.lower() == name.lower()), None)
        created = False
        if key is not None:
            if not managed_windows(users[key]):
                return ps_fail('The account %s already exists and is not managed by Tarvex.' % key)
            users[key].update(password=password, enabled=True)
        else:
            key = name
            users[key] = {'full_name': 'Tarvex Managed Remote Desktop User', 'enabled': True, 'password': password,
                          'rid': 1000 + len(users) + 1, 'groups': []}
            created = True
        groups = set(users[key]['groups']) | {'Remote Desktop Users'}
        groups = groups | {'Administrators'} if admin else groups - {'Administrators'}
        users[key]['groups'] = sorted(groups)
        if 'logon' in fail:
            if created:
                del users[key]
            else:
                users[key]['enabled'] = False
            return ps_fail('Managed account failed Windows remote-interactive logon validation (Win32 error 1326).')
        print('TARVEX_USER_CREATED=' + ('true' if created else 'false'))
        print('Managed RDP account %s is enabled and passed remote-interactive logon validation.' % key)
        return 0
    if "$action = '" in script:
        name = ps_literal(script, 'name')
        action = ps_literal(script, 'action')
        admin = 'if ($true) { if (-not $isAdmin)' in script
        key = next((k for k in users if k.lower() == name.lower()), None)
        if key is None and action != 'revoke':
            return ps_fail('Managed account %s does not exist.' % name)
        if key is not None and not managed_windows(users[key]):
            return ps_fail('The account %s already exists and is not managed by Tarvex.' % key)
        if action == 'revoke':
            users.pop(key, None)
            print('Managed Windows RDP account %s was removed and verified absent.' % name)
            return 0
        user = users[key]
        if action in ('enable', 'disable'):
            user['enabled'] = action == 'enable'
        if action == 'update':
            groups = set(user['groups']) | {'Remote Desktop Users'}
            user['groups'] = sorted(groups | {'Administrators'} if admin else groups - {'Administrators'})
        if action != 'disable':
            if not user['enabled']:
                return ps_fail('Managed RDP account is disabled.')
            if admin != ('Administrators' in user['groups']):
                return ps_fail('Managed account is missing Local administrator privilege.' if admin
                               else 'Managed account has unexpected Local administrator privilege.')
        print('Managed Windows RDP account lifecycle check passed.')
        return 0
    removal = re.search(r"Remove-LocalUser -Name '([^']*)'", script)
    disable = re.search(r"Disable-LocalUser -Name '([^']*)'", script)
    if removal or disable:
        name = (removal or disable).group(1)
        key = next((k for k in users if k.lower() == name.lower()), None)
        if key is not None:
            if removal:
                del users[key]
            else:
                users[key]['enabled'] = False
        return 0
    return ps_fail('The fake Windows host does not know this script.')


def windows_lookup(users, name):
    return next((k for k in users if k.lower() == name.lower()), None)


def windows_key_file(state, name):
    """The file OpenSSH for Windows reads: administrators_authorized_keys for members of
    Administrators unless a Match User block of theirs comes first."""
    user = state['users'][name]
    if 'Administrators' not in user['groups']:
        return user['keys']
    config = state['sshd_config']
    own = next((i for i, line in enumerate(config) if line.strip().lower() == 'match user ' + name.lower()), None)
    group = next((i for i, line in enumerate(config) if line.strip().lower().startswith('match group administrators')), None)
    if own is not None and (group is None or own < group):
        return user['keys']
    return state['admin_keys']


def split_block(lines, start, end):
    kept, inside, skip = [], [], False
    for line in lines:
        if line == start:
            skip = True
        elif line == end:
            skip = False
        elif skip:
            inside.append(line)
        else:
            kept.append(line)
    return kept, inside


def print_previous(inside):
    print('TARVEX_PREVIOUS=' + (base64.b64encode(('\n'.join(inside) + '\n').encode()).decode() if inside else '-'))


def set_match_block(state, name, wanted):
    start, end = '# Tarvex managed access for %s start' % name, '# Tarvex managed access for %s end' % name
    kept, _ = split_block(state['sshd_config'], start, end)
    if wanted:
        at = next((i for i, line in enumerate(kept) if line.strip().lower().startswith('match group administrators')), len(kept))
        kept[at:at] = [start, 'Match User ' + name, '       AuthorizedKeysFile .ssh/authorized_keys', end]
    state['sshd_config'] = kept


def windows_host(state, command):
    if command == 'uname -s':
        sys.stderr.write("uname : The term 'uname' is not recognized\r\n")
        return 1
    if command.startswith('powershell -NoProfile -NonInteractive -Command '):
        print('Win32NT')
        return 0
    if command == 'whoami':
        print('fakewin\\' + os.environ.get('USER', ''))
        return 0
    match = re.fullmatch(r'powershell -NoProfile -NonInteractive -EncodedCommand (\S+)', command)
    if not match:
        sys.stderr.write(command + ' : not recognized as a cmdlet\n')
        return 1
    script = base64.b64decode(match.group(1)).decode('utf-16-le')
    state['scripts'].append(script)
    step = script.splitlines()[0][2:]
    if step in state.get('drop', []):
        state['drop'].remove(step)
        CUT.append(state['owner'])
    users = state['users']
    name = ps_literal(script, 'name')
    key = windows_lookup(users, name) if name else None
    flag = lambda variable: ('$%s = $true' % variable) in script
    marker = ps_literal(script, 'marker') if "$marker = '" in script else ''
    start, end = '# Tarvex managed access start ' + marker, '# Tarvex managed access end ' + marker
    if key is not None and step not in ('verify Windows OpenSSH Server', 'check Windows user'):
        user = users[key]
        if user['full_name'] != 'Tarvex Managed User' or user['rid'] < 1000:
            return ps_fail('The account %s already exists and was not created by Tarvex.' % key)
    if step == 'verify Windows OpenSSH Server':
        if state.get('sshd') != 'Running':
            return ps_fail('Windows OpenSSH Server is not installed.')
        print('Windows OpenSSH Server is running.')
        return 0
    if step == 'check Windows user':
        return 0 if key is not None else 1
    if step == 'create Windows user':
        if 'RandomNumberGenerator' not in script:
            return ps_fail('the new password must be made on the host')
        if key is None:
            users[name] = {'full_name': 'Tarvex Managed User', 'rid': 1000 + len(users) + 1, 'enabled': True,
                           'groups': [], 'keys': []}
        return 0
    if key is None:
        if step in ('remove Windows authorized key', 'remove Windows administrator policy', 'enable Windows user',
                    'disable Windows user', 'end member sessions', 'delete Windows user'):
            return 0
        return ps_fail('remote user %s was not found' % name)
    user = users[key]
    if step == 'install Windows authorized key':
        kept, inside = split_block(user['keys'], start, end)
        print_previous(inside)
        user['keys'] = kept + [start] + ps_literal(script, 'keyLine').split('\n') + [end]
        set_match_block(state, key, flag('admin'))
        return 0
    if step == 'remove Windows authorized key':
        kept, inside = split_block(user['keys'], start, end)
        print_previous(inside)
        user['keys'] = kept
        return 0
    if step == 'apply Windows account policy':
        return 0
    if step in ('apply Windows administrator policy', 'remove Windows administrator policy'):
        print('TARVEX_PREVIOUS=' + ('1' if 'Administrators' in user['groups'] else '0'))
        groups = set(user['groups']) - {'Administrators'}
        user['groups'] = sorted(groups | {'Administrators'} if flag('admin') else groups)
        return 0
    if step == 'verify Windows remote policy':
        if start not in user['keys']:
            return ps_fail('managed key marker was not found')
        if start in state['admin_keys']:
            return ps_fail('the managed key is in administrators_authorized_keys, where it opens every administrator')
        if flag('admin') != ('Administrators' in user['groups']):
            return ps_fail('managed user is not a local administrator' if flag('admin') else 'managed user is a local administrator')
        if flag('admin') and windows_key_file(state, key) is not user['keys']:
            return ps_fail('sshd_config does not point the member at its own authorized_keys')
        print('managed key block and administrator policy match the grant')
        return 0
    if step in ('enable Windows user', 'disable Windows user'):
        user['enabled'] = step == 'enable Windows user'
        return 0
    if step == 'end member sessions':
        set_match_block(state, key, False)
        return 0
    if step == 'delete Windows user':
        del users[key]
        set_match_block(state, key, False)
        return 0
    return ps_fail('The fake Windows host does not know the step "%s".' % step)


def windows_keys(state, name):
    key = windows_lookup(state['users'], name)
    if key is None or not state['users'][key]['enabled']:
        return 0
    for line in windows_key_file(state, key):
        if line and not line.startswith('#'):
            print(line)
    return 0


def macos_tool(state, tool, argv):
    users = state['users']
    if tool == 'dscl':
        # dscl . -read /Users/<name> [attribute]
        if len(argv) >= 3 and argv[1] == '-read':
            name = argv[2].rsplit('/', 1)[-1]
            user = users.get(name)
            if user is None:
                sys.stderr.write('<dscl_cmd> DS Error: -14136 (eDSRecordNotFound)\n')
                return 56
            attribute = argv[3] if len(argv) > 3 else None
            if attribute == 'RealName':
                print('RealName:\n ' + user['full_name'])
            elif attribute == 'UniqueID':
                print('UniqueID: %d' % user['uid'])
            elif attribute is None:
                print('RecordName: ' + name)
            elif attribute in user:
                print('%s: %s' % (attribute, user[attribute]))
            else:
                sys.stderr.write('No such key: %s\n' % attribute)
                return 181
            return 0
        return 0
    if tool == 'sw_vers':
        print('14.5')
        return 0
    return macos_monitor_tool(state, tool, argv)


# The monitor agent on Windows: what the install script and agent.ps1 would leave, played.
def windows_monitor(state, script):
    if 'Unregister-ScheduledTask -TaskName TarvexMonitorAgent' in script:
        removed = ' system' if state.pop('monitor', None) else ''
        print('tarvex-monitor-removed:' + removed)
        return 0
    token = sys.stdin.readline().rstrip('\n')
    state['log'].append('stdin: a token line' if token else 'stdin: empty')
    if token and token in script:
        state['log'].append('TOKEN IN SCRIPT')
        return ps_fail('The install token stood in the script.')
    url = re.search(r"-Uri '([^']*)' -OutFile", script).group(1)
    wanted = re.search(r"-ne '([0-9a-f]{64})'", script).group(1)
    try:
        agent = urllib.request.urlopen(url, timeout=30).read()
    except Exception as failure:
        return ps_fail('Invoke-WebRequest: %s' % failure)
    if hashlib.sha256(agent).hexdigest() != wanted:
        sys.stderr.write('The downloaded monitor agent does not match its checksum; nothing was run.\n')
        return 1
    backend = re.search(r"-BackendUrl '([^']*)'", script).group(1).rstrip('/')
    host_id = re.search(r"-HostId '([0-9]+)'", script).group(1)
    monitor_id = re.search(r"-MonitorId '([0-9]+)'", script).group(1)
    beat = json.dumps({'host_id': int(host_id), 'monitor_id': int(monitor_id), 'agent_version': '1.0.0',
                       'metrics': {'cpu': {'usage_percent': 12.5}, 'ram': {'usage_percent': 40.0},
                                   'disk': {'usage_percent': 61.0}}}).encode()
    request = urllib.request.Request(backend + '/monitor/agent/heartbeat', data=beat, method='POST',
                                     headers={'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json'})
    try:
        status = urllib.request.urlopen(request, timeout=30).status
    except urllib.error.HTTPError as failure:
        status = failure.code
    if status != 200:
        sys.stderr.write("tarvex monitor agent: the backend at %s did not take the agent's report (HTTP %d)\n"
                         % (backend, status))
        return 1
    state['monitor'] = {'task': 'TarvexMonitorAgent', 'agent_sha256': wanted, 'host_id': host_id,
                        'monitor_id': monitor_id, 'token': token}
    return 0


VM_STAT = """Mach Virtual Memory Statistics: (page size of 16384 bytes)
Pages free:                               60000.
Pages active:                            300000.
Pages inactive:                          200000.
Pages wired down:                        150000.
Pages occupied by compressor:             50000.
"""


# What the macOS monitor agent asks of the system; launchctl keeps the programs it started.
def macos_monitor_tool(state, tool, argv):
    if tool == 'uname':
        print('arm64' if argv[1:] == ['-m'] else 'Darwin')
        return 0
    if tool == 'sysctl':
        values = {'hw.ncpu': '8', 'hw.memsize': '17179869184'}
        print(values.get(argv[-1], ''))
        return 0 if argv[-1] in values else 1
    if tool == 'vm_stat':
        sys.stdout.write(VM_STAT)
        return 0
    started = state.setdefault('launchd', {})
    if tool == 'launchctl' and len(argv) >= 3 and argv[1] in ('load', 'unload'):
        path = argv[2]
        if argv[1] == 'unload':
            for label, pid in list(started.items()):
                if started_from(label) == path:
                    end(pid)
                    del started[label]
            return 0
        with open(path, 'rb') as f:
            job = plistlib.load(f)
        out = open(job.get('StandardOutPath', os.devnull), 'a')
        err = open(job.get('StandardErrorPath', os.devnull), 'a')
        process = subprocess.Popen(job['ProgramArguments'], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   start_new_session=True)
        started[job['Label'] + '|' + path] = process.pid
        return 0
    if tool == 'pkill':
        pattern = re.compile(argv[-1])
        for label, pid in list(started.items()):
            try:
                with open('/proc/%d/cmdline' % pid, 'rb') as f:
                    line = f.read().replace(b'\0', b' ').decode()
            except OSError:
                del started[label]
                continue
            if pattern.search(line):
                end(pid)
                del started[label]
        return 0
    return 0


def started_from(label):
    return label.split('|', 1)[1]


def end(pid):
    try:
        os.killpg(pid, signal.SIGTERM)
    except OSError:
        pass


CUT = []
MAC_TOOLS = ('dscl', 'dseditgroup', 'pwpolicy', 'sysadminctl', 'systemsetup', 'sw_vers', 'uuidgen', 'chflags', 'defaults')


def install_macos_tools():
    for tool in MAC_TOOLS:
        path = '/usr/local/bin/' + tool
        with open(path, 'w') as f:
            f.write('#!/bin/sh\nexec %s --macos-tool %s %s "$@"\n' % (os.path.abspath(__file__), tool, STATE_DIR))
        os.chmod(path, 0o755)
    return 0


def mac_secret(state):
    """A password given as "-": the next line of standard input, which no later argv may hold."""
    secret = sys.stdin.readline().rstrip('\n')
    state['passwords'].append(secret)
    return secret


def mac_digest(password):
    return hashlib.sha256(password.encode()).hexdigest()


def mac_signs_in(user, password):
    """Whether the directory takes the password: an enabled record whose authority is whole."""
    authority = user.get('AuthenticationAuthority', '')
    whole = authority.count('<') == authority.count('>')
    return (user.get('ShadowHashData') == mac_digest(password) and user.get('isDisabled') != '1'
            and 'DisabledUser' not in authority and ';ShadowHash;' in authority and whole)


def mac_fail(message, code=1):
    sys.stderr.write(message + '\n')
    return code


def mac_print(attribute, value):
    print(('%s:\n %s' % (attribute, value)) if ' ' in value else ('%s: %s' % (attribute, value)))


def mac_dscl(state, args):
    users, groups = state['users'], state['groups']
    if '-passwd' in args:
        state['log'].append('PASSWORD IN ARGV')
        return mac_fail('a password stood in a command line')
    if args == ['.']:
        for line in sys.stdin.read().splitlines():
            words = line.split(' ', 2)
            if len(words) == 3 and words[0] == 'passwd':
                name = words[1].rsplit('/', 1)[-1]
                if name not in users:
                    return mac_fail('<dscl_cmd> DS Error: -14136 (eDSRecordNotFound)', 56)
                users[name]['AuthenticationAuthority'] = ';ShadowHash;HASHLIST:<SALTED-SHA512-PBKDF2>'
                state['passwords'].append(words[2])
        return 0
    if args[:2] == ['/Local/Default', '-authonly'] and len(args) == 3:
        password = sys.stdin.readline().rstrip('\n')
        if args[2] not in users or not mac_signs_in(users[args[2]], password):
            return mac_fail('Authentication for node /Local/Default failed. (-14090, eDSAuthFailed)', 1)
        return 0
    if len(args) < 3 or args[0] != '.':
        return mac_fail('dscl: unknown call ' + ' '.join(args), 64)
    verb, path, rest = args[1], args[2], args[3:]
    kind, _, name = path.strip('/').partition('/')
    if verb == '-list' and path == '/Users':
        for other, record in sorted(state.get('system_users', {}).items()) + sorted(users.items()):
            print('%-24s %s' % (other, record.get(rest[0], '') if rest else ''))
        return 0
    table = users if kind == 'Users' else groups
    if verb == '-read':
        if name not in table:
            return mac_fail('<dscl_cmd> DS Error: -14136 (eDSRecordNotFound)', 56)
        record = table[name] if kind == 'Users' else {'GroupMembership': ' '.join(table[name])}
        if rest and rest[0] not in record:
            return mac_fail('No such key: ' + rest[0], 181)
        for attribute in rest or sorted(record):
            mac_print(attribute, record[attribute])
        return 0
    if kind != 'Users':
        return mac_fail('dscl: the fake Mac changes no groups this way', 64)
    if verb == '-create':
        if name not in users:
            users[name] = {'RecordName': name}
            subprocess.run(['useradd', '-M', '-N', '-g', 'staff', '-d', '/Users/' + name, '-s', '/bin/bash', name], check=True)
        if rest:
            users[name][rest[0]] = ' '.join(rest[1:])
        return 0
    if verb == '-delete':
        if name not in users:
            return mac_fail('<dscl_cmd> DS Error: -14136 (eDSRecordNotFound)', 56)
        if len(rest) > 1:
            values = [v for v in users[name].get(rest[0], '').split() if v != rest[1]]
            users[name][rest[0]] = ' '.join(values)
            if not values:
                del users[name][rest[0]]
        elif rest:
            users[name].pop(rest[0], None)
        else:
            mac_delete(state, name)
        return 0
    if verb == '-append' and len(rest) == 2:
        if name not in users:
            return mac_fail('<dscl_cmd> DS Error: -14136 (eDSRecordNotFound)', 56)
        users[name][rest[0]] = (users[name].get(rest[0], '') + ' ' + rest[1]).strip()
        return 0
    return mac_fail('dscl: unknown call ' + ' '.join(args), 64)


def mac_delete(state, name):
    del state['users'][name]
    for members in state['groups'].values():
        if name in members:
            members.remove(name)
    subprocess.run(['userdel', name], stderr=subprocess.DEVNULL)


def mac_tool(state, tool, args):
    users, groups = state['users'], state['groups']
    call = ' '.join([tool] + args)
    if any(failing in call for failing in state.get('fail', [])):
        return mac_fail('%s: refused by the fake Mac' % tool)
    if tool == 'dscl':
        return mac_dscl(state, args)
    if tool == 'dseditgroup':
        options = dict(zip(args[::2], args[1::2]))
        group = args[-1]
        if group not in groups:
            return mac_fail('Group not found.', 64)
        member = options.get('-m') or options.get('-a') or options.get('-d')
        if options.get('-o') == 'checkmember':
            if member in groups[group]:
                print('yes %s is a member of %s' % (member, group))
                return 0
            print('no %s is NOT a member of %s' % (member, group))
            return 67
        if member not in users:
            return mac_fail('Record was not found.', 64)
        if '-a' in options and member not in groups[group]:
            groups[group].append(member)
        if '-d' in options:
            if member not in groups[group]:
                return mac_fail('Record was not found.', 64)
            groups[group].remove(member)
        return 0
    if tool == 'pwpolicy':
        name = args[args.index('-u') + 1]
        if name not in users:
            return mac_fail('Error: user %s not found' % name)
        user = users[name]
        if '-setpolicy' in args and 'isDisabled=1' in args:
            user['isDisabled'] = '1'
        # A disabled user's authority carries the tag in front of its own entry.
        authority = user.get('AuthenticationAuthority', '')
        if '-disableuser' in args:
            user['isDisabled'] = '1'
            if authority and 'DisabledUser' not in authority:
                user['AuthenticationAuthority'] = ';DisabledUser;' + authority
        if '-enableuser' in args:
            user['AuthenticationAuthority'] = authority.replace(';DisabledUser;', '')
        if '-clearaccountpolicies' in args or '-enableuser' in args:
            user.pop('isDisabled', None)
        return 0
    if tool == 'sysadminctl':
        return mac_sysadminctl(state, args)
    if tool == 'sw_vers':
        print('14.5')
        return 0
    if tool == 'uuidgen':
        print(str(uuid.uuid4()).upper())
        return 0
    return 0


def mac_sysadminctl(state, args):
    users = state['users']
    options = dict(zip(args[::2], args[1::2]))
    if '-addUser' in options:
        name = options['-addUser']
        password = mac_secret(state) if options.get('-password') == '-' else options.get('-password', '')
        if name in users:
            return mac_fail('Creating user record failed: the record %s exists' % name)
        uid = max([500] + [int(record.get('UniqueID', '0')) for record in users.values()]) + 1
        home = options.get('-home', '/Users/' + name)
        users[name] = {'RecordName': name, 'RealName': options.get('-fullName', name), 'UniqueID': str(uid),
                       'PrimaryGroupID': '20', 'NFSHomeDirectory': home, 'UserShell': options.get('-shell', '/bin/zsh'),
                       'AuthenticationAuthority': ';ShadowHash;HASHLIST:<SALTED-SHA512-PBKDF2>',
                       'ShadowHashData': mac_digest(password)}
        subprocess.run(['useradd', '-M', '-N', '-g', 'staff', '-d', home, '-s', '/bin/bash', name], check=True)
        return 0
    name = options.get('-resetPasswordFor') or options.get('-deleteUser')
    if name not in users:
        return mac_fail('Unknown user %s' % name)
    if '-resetPasswordFor' in options:
        users[name]['ShadowHashData'] = mac_digest(mac_secret(state))
        return 0
    mac_delete(state, name)
    return 0


def macos_keys(state, name):
    user = state['users'].get(name)
    if user is None or user.get('isDisabled') == '1':
        return 0
    try:
        with open('/Users/%s/.ssh/authorized_keys' % name) as f:
            sys.stdout.write(f.read())
    except OSError:
        pass
    return 0


def cut_connection():
    for owner in CUT:
        subprocess.run(['pkill', '-KILL', '-f', 'sshd: ' + owner], stderr=subprocess.DEVNULL)


def main():
    tool = os.path.basename(sys.argv[0])
    if MAC_TOOL:
        with State() as state:
            args = sys.argv[4:]
            state['log'].append(' '.join([sys.argv[2]] + args))
            if refuse_passwords(state, args):
                return 99
            code = mac_tool(state, sys.argv[2], args)
            call = ' '.join([sys.argv[2]] + args)
            for dropping in [d for d in state.get('drop', []) if d in call]:
                state['drop'].remove(dropping)
                CUT.append(state['owner'])
        cut_connection()
        return code
    if len(sys.argv) > 2 and sys.argv[2] == 'install-macos-tools':
        return install_macos_tools()
    with State() as state:
        if tool != 'fake_system.py':
            state['log'].append(tool + ' ' + ' '.join(sys.argv[1:]))
            if refuse_passwords(state, sys.argv):
                return 99
            if tool in ('sysadminctl', 'dseditgroup', 'pwpolicy', 'defaults') or (
                    tool == 'launchctl' and sys.argv[1:2] not in (['load'], ['unload'])):
                sys.stdin.read() if not sys.stdin.isatty() else None
            return macos_tool(state, tool, sys.argv)
        command = os.environ.get('SSH_ORIGINAL_COMMAND', '')
        state['log'].append('command: ' + command[:80])
        if refuse_passwords(state, [command]):
            return 99
        system = state['system']
        if system == 'windows-host':
            if len(sys.argv) > 3 and sys.argv[2] == 'keys':
                return windows_keys(state, sys.argv[3])
            code = windows_host(state, command)
        elif system == 'macos-host':
            if len(sys.argv) > 3 and sys.argv[2] == 'keys':
                return macos_keys(state, sys.argv[3])
            if command == 'uname -s':
                print('Darwin')
                return 0
        elif system == 'windows':
            return windows(state, command)
        elif command == 'uname -s':
            print('Darwin')
            return 0
        home = state.get('home')
    if system == 'windows-host':
        sys.stdout.flush()
        cut_connection()
        return code
    if system == 'macos-host':
        # The owner's command in real bash; the stand-ins are in /usr/local/bin.
        os.execv('/bin/bash', ['bash', '-c', command])
    # macOS: real bash, with the stand-ins first on PATH.
    env = dict(os.environ, PATH=os.path.join(STATE_DIR, 'bin') + ':' + os.environ.get('PATH', '/usr/bin:/bin'),
               FAKE_SYSTEM_DIR=STATE_DIR)
    if home:
        env['HOME'] = home
    os.execve('/bin/sh', ['sh', '-c', command], env)


if __name__ == '__main__':
    sys.exit(main())
