import { useQuery } from '@tanstack/react-query';
import { useId, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { Button } from '../../../core/ui/button';
import { StepIndicator } from '../../../core/ui/step-indicator';
import { WizardFooter } from '../../../core/ui/wizard-footer';
import { autoSuggestQuery, type AutoSuggestion } from '../../api/series';
import { currentFile } from '../../entities/wizard/working-copy';
import { ColumnsStep } from './columns-step';
import { mappingError } from './mapping';
import { MappingStep, useMappingDefaults } from './mapping-step';
import { offeredColumns, type SeriesDraft } from './series-draft';
import { preselectSuggested } from './suggestions';
import { TypeStep } from './type-step';
import { SERIES_LIST, useSubmitSeries } from './use-submit-series';
import { columnsStepErrors, hasErrors, typeStepErrors } from './validation';

import '../../entities/wizard/entity-wizard.css';
import '../timeseries.css';

const STEPS = ['Choose Type', 'Choose Columns', 'Map file to an entity'] as const;
const MAPPING_STEP = 2;

/**
 * The server's suggestions for the current file. When they arrive, the ID and primary date columns
 * take a lone suggestion unless one is chosen already; that happens once per file.
 */
function useSuggestions(
  draft: SeriesDraft,
  setDraft: (update: (draft: SeriesDraft) => SeriesDraft) => void,
): AutoSuggestion | undefined {
  const fileId = currentFile(draft)?.id ?? null;
  const suggestion = useQuery({ ...autoSuggestQuery(fileId ?? ''), enabled: fileId !== null });
  const [applied, setApplied] = useState<AutoSuggestion | null>(null);
  const arrived = fileId === null ? undefined : suggestion.data;
  if (arrived !== undefined && arrived !== applied) {
    setApplied(arrived);
    setDraft((current) => ({
      ...current,
      roles: preselectSuggested(
        current.roles,
        arrived,
        offeredColumns(current).map((column) => column.name),
      ),
    }));
  }
  return arrived;
}

export interface SeriesWizardProps {
  /** The working copy to start from: empty for a new series, the stored one when editing. */
  initial: SeriesDraft;
}

/** The three steps from a file (or a stored series) to a saved time series. */
export function SeriesWizard({ initial }: SeriesWizardProps) {
  const navigate = useNavigate();
  const headingId = useId();
  const root = useRef<HTMLElement>(null);
  const [draft, setDraft] = useState(initial);
  const [step, setStep] = useState(0);
  // Errors show once "Next" was pressed on a step, and then follow the input.
  const [attempted, setAttempted] = useState(false);
  const { submit, saving } = useSubmitSeries();
  const suggestion = useSuggestions(draft, setDraft);
  const mapping = useMappingDefaults(draft, step === MAPPING_STEP);

  // What the steps show and save: the draft with the mapping's defaults, which any change keeps.
  const shown = mapping.withDefaults(draft);
  const update = (change: (current: SeriesDraft) => SeriesDraft) => {
    setDraft((current) => change(mapping.withDefaults(current)));
  };
  const typeErrors = typeStepErrors(shown);
  const columnErrors = columnsStepErrors(shown);
  const mappingProblem = mappingError(shown.entity, shown.pairs);

  const goTo = (next: number) => {
    setAttempted(false);
    setStep(next);
    // The next step starts at its top, wherever the last one was scrolled to.
    const main = root.current?.closest('main');
    if (main !== null && main !== undefined) main.scrollTop = 0;
  };
  const next = () => {
    if (step === MAPPING_STEP) {
      if (mappingProblem === null) submit(shown);
      return;
    }
    setAttempted(true);
    const errors = step === 0 ? typeErrors : columnErrors;
    if (!hasErrors(errors)) goTo(step + 1);
  };

  return (
    <section ref={root} className="entity-wizard" aria-labelledby={headingId}>
      <StepIndicator steps={STEPS} current={step} onStepClick={goTo} />
      <h2 id={headingId}>{STEPS[step]}</h2>
      {step === 0 && (
        <TypeStep draft={shown} onChange={update} errors={attempted ? typeErrors : {}} />
      )}
      {step === 1 && (
        <ColumnsStep
          draft={shown}
          onChange={update}
          suggestion={suggestion}
          errors={attempted ? columnErrors : {}}
        />
      )}
      {step === MAPPING_STEP && (
        <MappingStep
          draft={shown}
          onChange={update}
          entities={mapping.entities}
          entity={mapping.entity}
        />
      )}
      <WizardFooter
        extra={
          <Button
            variant="ghost"
            onClick={() => {
              navigate(SERIES_LIST);
            }}
          >
            Cancel
          </Button>
        }
        {...(step === 0
          ? {}
          : {
              onBack: () => {
                goTo(step - 1);
              },
            })}
        onNext={next}
        nextLabel={step === MAPPING_STEP ? 'Submit' : 'Next'}
        nextDisabled={step === MAPPING_STEP && mappingProblem !== null}
        loading={saving}
      />
    </section>
  );
}
