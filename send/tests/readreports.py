#!/usr/bin/env python3
"""Reads a CSV or an OCP report back with Python's own parsers and prints
what the test compares, one fact a line; exits 1 with the reason when the
file breaks the format."""
import csv
import io
import json
import sys


def read_csv(path):
    # RFC 4180: CR LF between records; newline='' keeps the quoted ones.
    with open(path, newline='', encoding='utf-8') as f:
        raw = f.read()
    rows = list(csv.reader(io.StringIO(raw, newline=''), strict=True))
    header, body = rows[0], rows[1:]
    if not raw.endswith('\r\n') or raw.count('\r\n') < len(rows):
        sys.exit('a record does not end with CR LF')
    for row in body:
        if len(row) != len(header):
            sys.exit('row of %d fields under a header of %d' % (len(row), len(header)))
        record = dict(zip(header, row))
        print('row', record['port'], record['unit'], record['line'], record['request'], record['kind'],
              record['verdict'], record['outcome'], record['measurements'], sep='|')
        print('run', record['station'], record['operator'], record['lot'], record['slot'], record['version'],
              record['script_sha256'], sep='|')


def read_ocp(path):
    sequence = 0
    steps = {}
    ended = None
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    if lines[-1] != '':
        sys.exit('the last line has no end')
    for line in lines[:-1]:
        artifact = json.loads(line)
        if artifact['sequenceNumber'] != sequence:
            sys.exit('sequence %d where %d was due' % (artifact['sequenceNumber'], sequence))
        sequence += 1
        if not artifact['timestamp'].endswith('Z'):
            sys.exit('timestamp not in UTC: ' + artifact['timestamp'])
        if 'schemaVersion' in artifact:
            if sequence != 1:
                sys.exit('schema version not first')
            print('schema', artifact['schemaVersion']['major'], artifact['schemaVersion']['minor'])
        elif 'testRunArtifact' in artifact:
            run = artifact['testRunArtifact']
            if 'testRunStart' in run:
                start = run['testRunStart']
                for field in ('name', 'version', 'commandLine', 'parameters', 'dutInfo'):
                    if field not in start:
                        sys.exit('run start without ' + field)
                print('start', start['name'], start['dutInfo']['dutInfoId'], start['parameters']['station'])
            elif 'testRunEnd' in run:
                ended = run['testRunEnd']
                print('end', ended['status'], ended['result'])
        elif 'testStepArtifact' in artifact:
            step = artifact['testStepArtifact']
            ident = step['testStepId']
            if 'testStepStart' in step:
                steps[ident] = [step['testStepStart']['name']]
            elif 'testStepEnd' in step:
                print('step', *steps.pop(ident), step['testStepEnd']['status'], sep='|')
            elif 'measurement' in step:
                measurement = step['measurement']
                if 'name' not in measurement or 'value' not in measurement:
                    sys.exit('measurement without name or value')
                if measurement['name'] != 'exchange-time':
                    steps[ident].append('%s=%g' % (measurement['name'], measurement['value']))
            elif 'diagnosis' in step:
                steps[ident].append(step['diagnosis']['type'])
            elif 'error' in step:
                steps[ident].append('error ' + step['error']['symptom'])
    if steps:
        sys.exit('steps without an end: %s' % sorted(steps))
    if ended is None:
        sys.exit('no run end: the stream was cut')


{'csv': read_csv, 'ocp': read_ocp}[sys.argv[1]](sys.argv[2])
